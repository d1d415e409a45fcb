/*
 * Typed views over an OFX response's element tree, used the same way as the OFC views: GetOFX
 * takes the OFX root and each accessor descends one child element. Sign-on status sits under
 * SIGNONMSGSRSV1. Bank statements come as a list of STMTTRNRS under BANKMSGSRSV1, and card
 * statements as a list of CCSTMTTRNRS under CREDITCARDMSGSRSV1. Each entry wraps a status and a
 * statement with its currency, account, transaction list and ledger balance.
 */
#pragma once
// Element-tree binding of OFX statements (root OFX).
#include "import/XmlBinding.hpp"

namespace kv::ofx {

using xmlbind::TElementView;

class IXMLSTATUSType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(CODE)
    KV_XML_LEAF(SEVERITY)
};

class IXMLSONRSType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_NODE(IXMLSTATUSType, STATUS)
    KV_XML_LEAF(DTSERVER)
    KV_XML_LEAF(LANGUAGE)
};

class IXMLSIGNONMSGSRSV1Type : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_NODE(IXMLSONRSType, SONRS)
};

// Unlike the OFC transaction view, the cheque number leaf here is CHECKNUM.
class IXMLSTMTTRNType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(TRNTYPE)
    KV_XML_LEAF(DTPOSTED)
    KV_XML_LEAF(TRNAMT)
    KV_XML_LEAF(FITID)
    KV_XML_LEAF(CHECKNUM)
    KV_XML_LEAF(MEMO)
};

// Shared by bank and card statements; STMTTRN may repeat, so it is bound as a list.
class IXMLBANKTRANLISTType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(DTSTART)
    KV_XML_LEAF(DTEND)
    KV_XML_LIST(IXMLSTMTTRNType, STMTTRN)
};

class IXMLLEDGERBALType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(BALAMT)
    KV_XML_LEAF(DTASOF)
};

class IXMLBANKACCTFROMType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(BANKID)
    KV_XML_LEAF(ACCTID)
    KV_XML_LEAF(ACCTTYPE)
};

class IXMLSTMTRSType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(CURDEF)
    KV_XML_NODE(IXMLBANKACCTFROMType, BANKACCTFROM)
    KV_XML_NODE(IXMLBANKTRANLISTType, BANKTRANLIST)
    KV_XML_NODE(IXMLLEDGERBALType, LEDGERBAL)
};

class IXMLSTMTTRNRSType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(TRNUID)
    KV_XML_NODE(IXMLSTATUSType, STATUS)
    KV_XML_NODE(IXMLSTMTRSType, STMTRS)
};

class IXMLBANKMSGSRSV1Type : public TElementView {
public:
    using TElementView::TElementView;
    // One response may carry several statements, one per STMTTRNRS.
    KV_XML_LIST(IXMLSTMTTRNRSType, STMTTRNRS)
};

// A card account is identified by ACCTID alone, without BANKID or ACCTTYPE.
class IXMLCCACCTFROMType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(ACCTID)
};

class IXMLCCSTMTRSType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(CURDEF)
    KV_XML_NODE(IXMLCCACCTFROMType, CCACCTFROM)
    KV_XML_NODE(IXMLBANKTRANLISTType, BANKTRANLIST)
    KV_XML_NODE(IXMLLEDGERBALType, LEDGERBAL)
};

class IXMLCCSTMTTRNRSType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(TRNUID)
    KV_XML_NODE(IXMLSTATUSType, STATUS)
    KV_XML_NODE(IXMLCCSTMTRSType, CCSTMTRS)
};

class IXMLCREDITCARDMSGSRSV1Type : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LIST(IXMLCCSTMTTRNRSType, CCSTMTTRNRS)
};

class IXMLOFXType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_NODE(IXMLSIGNONMSGSRSV1Type, SIGNONMSGSRSV1)
    KV_XML_NODE(IXMLBANKMSGSRSV1Type, BANKMSGSRSV1)
    KV_XML_NODE(IXMLCREDITCARDMSGSRSV1Type, CREDITCARDMSGSRSV1)
};

inline IXMLOFXType GetOFX(const pugi::xml_document& doc) { return IXMLOFXType(doc.child("OFX")); }

} // namespace kv::ofx
