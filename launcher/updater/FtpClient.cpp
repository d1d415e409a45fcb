/*
 * Performs FTP requests through libcurl on one easy handle that every request reuses, driven by
 * one multi handle. Each request goes through Prepare, which resets the handle and sets the URL,
 * account, timeouts and, unless PlainFtp is set, required TLS. The call then adds its own options
 * and runs Perform. Login must succeed first: it checks the account's home folder and stores the
 * account, which FolderExists and Retrieve need. Failures leave Describe's text in fLastError;
 * some become false or TFetch::Missing, and the rest throw.
 */
#include "updater/FtpClient.hpp"

#include <curl/curl.h>

#include <optional>

#include "base/KvException.hpp"

namespace kv {

namespace {

// Built once, as a function-local static, when the first client is constructed, so
// curl_global_init runs before any handle is created.
struct TCurlGlobal {
    TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct TTransfer {
    std::string* Data = nullptr;
    uint64_t MaxBytes = 0;
    bool TooLarge = false;
    bool Stopped = false;
    const TFtpClient::TOnBlock* OnBlock = nullptr;
};

// Returning fewer bytes than offered makes libcurl fail the transfer, and TooLarge records why.
// For example, with MaxBytes 10 and 8 bytes held, a 4-byte block is refused.
size_t WriteBlock(char* ptr, size_t size, size_t n, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    size_t len = size * n;
    if (t->Data->size() + len > t->MaxBytes) {
        t->TooLarge = true;
        return 0;
    }
    t->Data->append(ptr, len);
    return len;
}

// The caller is asked only once bytes have arrived. A false answer returns nonzero, which aborts
// the transfer, and Stopped tells Retrieve the stop was requested.
int Monitor(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<TTransfer*>(user);
    if (t->OnBlock && *t->OnBlock && dlnow > 0 && !(*t->OnBlock)(uint64_t(dlnow), uint64_t(dltotal))) {
        t->Stopped = true;
        return 1;
    }
    return 0;
}

// Each piece percent-escaped; the leading "%2F" makes the path absolute from the server's root.
std::string UrlPath(CURL* c, const std::string& APath) {
    // Empty pieces from leading, doubled or trailing slashes are dropped, so "a b//c/" becomes
    // "%2Fa%20b/c", and an empty path gives "%2F" alone.
    std::string url = "%2F";
    size_t start = 0;
    while (start <= APath.size()) {
        size_t end = APath.find('/', start);
        if (end == std::string::npos) end = APath.size();
        if (end > start) {
            char* e = curl_easy_escape(c, APath.data() + start, int(end - start));
            // More than the three prefix characters means a piece is already in, so a separator
            // goes first.
            if (url.size() > 3) url += '/';
            url += e;
            curl_free(e);
        }
        start = end + 1;
    }
    return url;
}

} // namespace

struct TFtpClient::TImpl {
    TFtpServerSettings Settings;
    std::optional<TFtpAccount> Account; // the account that logged in
    CURL* Curl = nullptr;
    CURLM* Multi = nullptr; // holds the connection between requests
    char ErrorBuffer[CURL_ERROR_SIZE]{};

    explicit TImpl(TFtpServerSettings s) : Settings(std::move(s)) {
        static TCurlGlobal global;
        Curl = curl_easy_init();
        Multi = curl_multi_init();
        if (!Curl || !Multi) throw Exception("Falha FTP: não foi possível iniciar o cliente");
    }
    ~TImpl() {
        curl_multi_cleanup(Multi);
        curl_easy_cleanup(Curl);
    }

    // Runs the prepared request on the client's one connection. libcurl 7.88 can
    // miss a reply it has already read and then sleep until its 1 s timer: polling
    // at least every kPollMs bounds that wait.
    CURLcode Perform() {
        static constexpr int kPollMs = 2;
        curl_multi_add_handle(Multi, Curl);
        int running = 1;
        while (running) {
            if (curl_multi_perform(Multi, &running) != CURLM_OK) break;
            if (running) curl_multi_poll(Multi, nullptr, 0, kPollMs, nullptr);
        }
        // Stays CURLE_FAILED_INIT when no done message is read, as after a curl_multi_perform
        // error.
        CURLcode rc = CURLE_FAILED_INIT;
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(Multi, &left))
            if (m->msg == CURLMSG_DONE) rc = m->data.result;
        // Removing the handle lets the next request reset it and add it again.
        curl_multi_remove_handle(Multi, Curl);
        return rc;
    }

    // Sets up one request; directories end in "/".
    void Prepare(const TFtpAccount& AAccount, const std::string& AUrlPath) {
        curl_easy_reset(Curl);
        std::string url = "ftp://" + Settings.Host + ":" + std::to_string(Settings.Port) + "/" + AUrlPath;
        curl_easy_setopt(Curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(Curl, CURLOPT_USERNAME, AAccount.User.c_str());
        curl_easy_setopt(Curl, CURLOPT_PASSWORD, AAccount.Password.c_str());
        curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ErrorBuffer);
        curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(Curl, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, Settings.ConnectTimeoutSeconds);
        // With a limit of 1 byte per second, libcurl gives up on a transfer that moves less than
        // that for StallTimeoutSeconds.
        curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_TIME, Settings.StallTimeoutSeconds);
        curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "ftp");
        if (!Settings.PlainFtp) {
            curl_easy_setopt(Curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            if (!Settings.CaFile.empty()) curl_easy_setopt(Curl, CURLOPT_CAINFO, Settings.CaFile.c_str());
        }
        // Cleared for each request, so Describe never reports an earlier request's text.
        ErrorBuffer[0] = '\0';
    }

    std::string Describe(CURLcode rc) const {
        std::string text = ErrorBuffer[0] ? ErrorBuffer : curl_easy_strerror(rc);
        long reply = 0;
        curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &reply);
        // The reply code stays 0 when the server never answered, so it is appended only when
        // present.
        if (reply) text += " (resposta " + std::to_string(reply) + ")";
        return text;
    }

    // A folder check: one CWD to the whole path, no listing.
    CURLcode CheckFolder(const TFtpAccount& AAccount, const std::string& APath) {
        std::string url = UrlPath(Curl, APath);
        Prepare(AAccount, url + "/");
        // With no body and the URL ending in '/', libcurl only changes to the directory and
        // transfers nothing.
        curl_easy_setopt(Curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(Curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        return Perform();
    }
};

TFtpClient::TFtpClient(TFtpServerSettings ASettings) : fImpl(std::make_unique<TImpl>(std::move(ASettings))) {}
TFtpClient::~TFtpClient() = default;

bool TFtpClient::Login(const TFtpAccount& AAccount) {
    CURLcode rc = fImpl->CheckFolder(AAccount, AAccount.HomeDir);
    if (rc == CURLE_OK) {
        fImpl->Account = AAccount;
        return true;
    }
    fLastError = fImpl->Describe(rc);
    // Only a refused login returns false; any other failure, including a missing home folder,
    // throws.
    if (rc == CURLE_LOGIN_DENIED) return false;
    throw Exception("Falha FTP: " + fLastError);
}

bool TFtpClient::FolderExists(const std::string& APath) {
    if (!fImpl->Account) throw Exception("Falha FTP: sem login");
    CURLcode rc = fImpl->CheckFolder(*fImpl->Account, APath);
    if (rc == CURLE_OK) return true;
    fLastError = fImpl->Describe(rc);
    // A refused change of directory is taken as a missing folder.
    if (rc == CURLE_REMOTE_ACCESS_DENIED) return false;
    throw Exception("Falha FTP: " + fLastError);
}

TFtpClient::TFetch TFtpClient::Retrieve(const std::string& APath, uint64_t AMaxBytes, std::string& AData,
                                        const TOnBlock& AOnBlock) {
    if (!fImpl->Account) throw Exception("Falha FTP: sem login");
    CURL* c = fImpl->Curl;
    AData.clear();
    // The transfer state and the callback it points to live in this frame, which outlasts Perform.
    TTransfer t{&AData, AMaxBytes, false, false, &AOnBlock};
    fImpl->Prepare(*fImpl->Account, UrlPath(c, APath));
    // Sends the whole path in one retrieve command instead of changing directory first.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBlock);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Monitor);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Set only when the limit fits in curl_off_t, so libcurl can fail early when the server's
    // announced size is too big.
    if (AMaxBytes < uint64_t(INT64_MAX)) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(AMaxBytes));
    CURLcode rc = fImpl->Perform();
    if (rc == CURLE_OK) return TFetch::Ok;
    // Partial data is dropped on every failure.
    AData.clear();
    fLastError = fImpl->Describe(rc);
    // A requested stop is checked first, since the aborted transfer's code does not say why it
    // stopped.
    if (t.Stopped) throw EAbort();
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND) return TFetch::Missing;
    if (t.TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw Exception("Arquivo maior que o previsto (" + std::to_string(AMaxBytes) + " bytes): " + APath);
    throw Exception("Falha FTP: " + fLastError);
}

} // namespace kv
