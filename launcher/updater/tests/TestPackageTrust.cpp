/*
 * Tests the package-trust helpers. It covers signing and verifying a package description, where
 * the signature is bound to a name, channel and version, and it covers refusing malformed keys,
 * signature files and package fields. It also checks that version strings compare numerically,
 * that description XML is validated strictly, and that an incremental SHA-256 matches the one-shot
 * digest. Each test builds its inputs in memory and checks either a return value or the error text
 * that ErrorOf captures.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "KvTestSupport.hpp"
#include "updater/PackageTrust.hpp"

using namespace kv;
using kv::test::ErrorOf;

// The signature binds the description bytes to the whole TSignedPackage triple, so verification
// must fail when any one of the bytes, name, channel, version or key differs from what was signed.
TEST(PackageTrust, SignatureCoversTheBytesNameChannelAndVersion) {
    auto keys = NewPublisherKeyPair();
    auto other = NewPublisherKeyPair();
    std::string data = "descricao compactada";
    const TSignedPackage signedAs{"Nucleo", "App", "2.1"};
    TSignatureFile sig = SignPackageDescription(signedAs, data, keys.PrivateKey);
    TPublisherKey key = ParsePublisherKey(keys.PublicKey);
    // The file reads back as written.
    TSignatureFile back = TSignatureFile::Parse(sig.Text());
    EXPECT_EQ(back.Signature, sig.Signature);
    EXPECT_EQ(back.Package.Name, "Nucleo");
    EXPECT_EQ(back.Package.Channel, "App");
    EXPECT_EQ(back.Package.Version, "2.1");
    // The signature is passed with a trailing newline, as it would be read from a file, and
    // verification still accepts it.
    EXPECT_TRUE(VerifyPackageDescription(signedAs, data, sig.Signature + "\n", key));
    struct Case {
        const char* what;
        TSignedPackage as;
        std::string data, signature;
        TPublisherKey key;
    };
    // Each case changes exactly one input of the accepted call above; "cut signature" drops the
    // first two characters, so the text no longer holds a whole signature.
    const Case refused[] = {
        {"other bytes", signedAs, data + " ", sig.Signature, key},
        {"other name", {"Cadastros", "App", "2.1"}, data, sig.Signature, key},
        {"other channel", {"Nucleo", "AppTest", "2.1"}, data, sig.Signature, key},
        {"other version", {"Nucleo", "App", "1.0"}, data, sig.Signature, key},
        {"other key", signedAs, data, sig.Signature, ParsePublisherKey(other.PublicKey)},
        {"cut signature", signedAs, data, sig.Signature.substr(2), key},
        {"no signature", signedAs, data, "", key},
    };
    // Streaming c.what names the failing case in the gtest output.
    for (const auto& c : refused) EXPECT_FALSE(VerifyPackageDescription(c.as, c.data, c.signature, c.key)) << c.what;
    // libsodium's 64-byte secret key signs the same way as its seed.
    EXPECT_TRUE(VerifyPackageDescription(
        signedAs, data, SignPackageDescription(signedAs, data, keys.PrivateKey + keys.PublicKey).Signature, key));
}

// Rejects keys that are empty, too short (63 characters, one short of the 64 of a valid key) or
// the right length but not hex digits ('g'); the public-key parser and the signer report them with
// different messages.
TEST(PackageTrust, MalformedKeysSignatureFilesAndFieldsAreRefused) {
    const TSignedPackage ok{"Nucleo", "App", "1.0"};
    for (const std::string& bad : {std::string(), std::string("zz"), std::string(63, 'a'), std::string(64, 'g')}) {
        EXPECT_EQ(ErrorOf([&] { ParsePublisherKey(bad); }), "Chave pública do publicador inválida") << bad;
        EXPECT_EQ(ErrorOf([&] { SignPackageDescription(ok, "x", bad); }), "Chave privada inválida") << bad;
    }
    auto keys = NewPublisherKeyPair();
    // Field rules as shown by these cases: the channel must be App or AppTest, the version must be
    // non-empty dotted digits, and the name may not contain "../" or a newline; each rule is
    // checked before any signing.
    const std::pair<TSignedPackage, std::string> fields[] = {
        {{"Nucleo", "Teste", "1.0"}, "Canal recusado: \"Teste\" (App ou AppTest)"},
        {{"Nucleo", "App", "1.x"}, "Versão de pacote inválida: \"1.x\""},
        {{"Nucleo", "App", ""}, "Versão de pacote inválida: \"\""},
        {{"../Nucleo", "App", "1.0"}, "Nome de pacote recusado: \"../Nucleo\""},
        {{"Nu\ncleo", "App", "1.0"}, "Nome de pacote recusado: \"Nu\ncleo\""},
    };
    for (const auto& [as, message] : fields)
        EXPECT_EQ(ErrorOf([&] { SignPackageDescription(as, "x", keys.PrivateKey); }), message);
    // The four texts lack the Signature line, repeat Name, add an unknown Extra key, or hold no
    // key=value lines at all; rfind(..., 0) is a prefix test, so only the start of each message is
    // pinned.
    for (const char* text : {"Name=N\nChannel=App\nVersion=1\n", "Name=N\nName=M\nChannel=App\nVersion=1\nSignature=ab",
                             "Name=N\nChannel=App\nVersion=1\nSignature=ab\nExtra=1", "ab12"})
        EXPECT_NE(ErrorOf([&] { TSignatureFile::Parse(text); }).rfind("Arquivo de assinatura inválido", 0),
                  std::string::npos)
            << text;
    // Pins the hash itself with the well-known SHA-256 digest of "abc".
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Versions compare component by component as integers, with missing trailing components counted as
// zero. For example "2.0" vs "2" and "3" vs "3.0.0" give 0, "010" is 10 and so beats 9, and "1.2"
// vs "1.10" compares 2 < 10, giving -1.
TEST(PackageTrust, VersionsCompareByNumber) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"2.10", "2.9", 1}, {"2.0", "2", 0}, {"1.0.1", "1.0", 1}, {"010", "9", 1}, {"1.2", "1.10", -1}, {"3", "3.0.0", 0},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(ComparePackageVersions(a, b), expected) << a << " " << b;
        // Swapping the arguments must negate the result, which checks that the comparison is
        // antisymmetric.
        EXPECT_EQ(ComparePackageVersions(b, a), -expected) << b << " " << a;
    }
    // Empty components, leading or trailing dots, letters and suffixes all make a version invalid.
    for (const char* bad : {"", "1.", ".1", "1..2", "v1", "1.0-beta"}) EXPECT_FALSE(IsPackageVersion(bad)) << bad;
}

// CheckDescriptionXml throws on unknown attributes (a misspelled Sise, or Destination), on a
// missing Size or Environment, on an Environment outside 0–2, on a missing Version, on a missing
// TKvPackage root and on unparseable text.
TEST(PackageTrust, DescriptionsAreReadStrictly) {
    const std::string head = R"(<?xml version="1.0"?><TKvPackage Name="Nucleo" Version="1.0">)";
    const std::string item = R"(<TKvPackageItem Name="a.so" Size="3" SHA256="ab" Environment="1")";
    const std::pair<std::string, std::string> cases[] = {
        {head + item + R"( Sise="3"/></TKvPackage>)", "Atributo desconhecido \"Sise\" em TKvPackageItem \"a.so\""},
        {head + item + R"( Destination="modules"/></TKvPackage>)",
         "Atributo desconhecido \"Destination\" em TKvPackageItem \"a.so\""},
        {head + R"(<TKvPackageItem Name="a.so" SHA256="ab" Environment="1"/></TKvPackage>)",
         "Atributo Size ausente em TKvPackageItem \"a.so\""},
        {head + R"(<TKvPackageItem Name="a.so" Size="3" SHA256="ab"/></TKvPackage>)",
         "Atributo Environment ausente em TKvPackageItem \"a.so\""},
        {head + R"(<TKvPackageItem Name="a.so" Size="3" SHA256="ab" Environment="7"/></TKvPackage>)",
         "Environment inválido em TKvPackageItem \"a.so\" (0 cliente, 1 servidor, 2 ambos)"},
        {R"(<TKvPackage Name="Nucleo" Pasta="x"/>)", "Atributo desconhecido \"Pasta\" em TKvPackage \"Nucleo\""},
        {R"(<TKvPackage Name="Nucleo"/>)", "Descrição sem versão (Version) válida: TKvPackage \"Nucleo\""},
        {"<TKvPackageItem/>", "Descrição de pacote sem o elemento TKvPackage"},
        {"<TKvPackage", "Descrição de pacote ilegível"},
    };
    for (const auto& [xml, message] : cases) EXPECT_EQ(ErrorOf([&] { CheckDescriptionXml(xml); }), message) << xml;
    // The minimal description that passes: a versioned package with one item carrying Name, Size,
    // SHA256 and Environment.
    EXPECT_NO_THROW(CheckDescriptionXml(head + item + "/></TKvPackage>"));
}

// The 4093-byte pieces do not divide 100000, so the last Update gets 100000 − 24×4093 = 1768
// bytes, and piece boundaries fall between arbitrary bytes because i*31 varies the content.
TEST(PackageTrust, ADigestInPiecesIsTheDigestOfTheWhole) {
    std::string data(100000, 'x');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31);
    TSha256 sha;
    for (std::size_t at = 0; at < data.size(); at += 4093) sha.Update(std::string_view(data).substr(at, 4093));
    EXPECT_EQ(sha.HexDigest(), Sha256Hex(data));
}
