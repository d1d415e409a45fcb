/*
 * Typed views over an OFC statement's element tree, where each accessor is named after the child
 * element it reads and leads to a nested view, a text leaf or a list of transaction views. The
 * path is OFC, then ACCTSTMT, then ACCTFROM for the account and STMTRS for the period, ledger
 * balance and STMTTRN entries.
 */
#pragma once
// Element-tree binding of OFC statements (root OFC).
#include "import/XmlBinding.hpp"

namespace kv::ofc {

using xmlbind::TElementView;

class IXMLSTMTTRNType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(TRNTYPE)
    KV_XML_LEAF(DTPOSTED)
    KV_XML_LEAF(TRNAMT)
    KV_XML_LEAF(FITID)
    KV_XML_LEAF(CHKNUM)
    KV_XML_LEAF(MEMO)
};

class IXMLSTMTRSType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(DTSTART)
    KV_XML_LEAF(DTEND)
    KV_XML_LEAF(LEDGER)
    KV_XML_LIST(IXMLSTMTTRNType, STMTTRN)
};

class IXMLACCTFROMType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(BANKID)
    KV_XML_LEAF(ACCTID)
    KV_XML_LEAF(ACCTTYPE)
};

class IXMLACCTSTMTType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_NODE(IXMLACCTFROMType, ACCTFROM)
    KV_XML_NODE(IXMLSTMTRSType, STMTRS)
};

class IXMLOFCType : public TElementView {
public:
    using TElementView::TElementView;
    KV_XML_LEAF(DTD)
    KV_XML_LEAF(CPAGE)
    KV_XML_NODE(IXMLACCTSTMTType, ACCTSTMT)
};

// pugixml's child returns an empty node when the document has no OFC root element.
inline IXMLOFCType GetOFC(const pugi::xml_document& doc) { return IXMLOFCType(doc.child("OFC")); }

} // namespace kv::ofc
