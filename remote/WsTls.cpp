/*
 * Builds the TLS contexts used by the WebSocket channels: the server's presents a certificate
 * chain and private key, the client's verifies the server against a CA file or the system's
 * default store. Both start from one shared option set, and any loading error throws Exception
 * naming the file and its cause.
 */
#include "WsChannel.hpp"

#include "dataobjects/KvException.hpp"

namespace kv::ws {

namespace {
std::shared_ptr<ssl::context> NewContext(ssl::context::method Method) {
    auto ctx = std::make_shared<ssl::context>(Method);
    // Turns off SSLv2, SSLv3, TLS 1.0 and 1.1, so a peer offering only those fails the handshake.
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    return ctx;
}
} // namespace

std::shared_ptr<ssl::context> MakeServerTls(const std::string& CertificateFile, const std::string& PrivateKeyFile) {
    auto ctx = NewContext(ssl::context::tls_server);
    boost::system::error_code ec;
    ctx->use_certificate_chain_file(CertificateFile, ec);
    if (ec) throw Exception("Certificado TLS inválido: " + CertificateFile + ": " + ec.message());
    ctx->use_private_key_file(PrivateKeyFile, ssl::context::pem, ec);
    if (ec) throw Exception("Chave TLS inválida: " + PrivateKeyFile + ": " + ec.message());
    return ctx;
}

std::shared_ptr<ssl::context> MakeClientTls(const std::string& CaFile) {
    auto ctx = NewContext(ssl::context::tls_client);
    boost::system::error_code ec;
    // An empty CaFile falls back to the platform's default trust paths.
    if (CaFile.empty())
        ctx->set_default_verify_paths(ec);
    else
        ctx->load_verify_file(CaFile, ec);
    if (ec) throw Exception("Certificado da autoridade (CA) inválido: " + CaFile + ": " + ec.message());
    // The host name check is added per connection by TChannel::AsyncConnect through its verify
    // callback.
    ctx->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    return ctx;
}

} // namespace kv::ws
