// Loopback HTTP and HTTPS servers for the network tests, run inside the test process.
#pragma once

// Built with the library's own flags (pkg-config cpp-httplib), TLS included.
#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace nztest {

// A self-signed certificate for 127.0.0.1 and localhost, made fresh for the test.
struct TestCertificate {
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};

    // Writes the certificate as PEM, for the client to trust.
    void WritePem(const std::filesystem::path& path) const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), cert.get());
        char* data = nullptr;
        long len = BIO_get_mem_data(bio.get(), &data);
        std::ofstream(path, std::ios::binary).write(data, len);
    }
};

inline TestCertificate MakeSelfSignedCertificate() {
    TestCertificate tc;
    tc.key.reset(EVP_EC_gen("P-256"));
    tc.cert.reset(X509_new());
    if (!tc.key || !tc.cert)
        throw std::runtime_error("cannot make a test certificate");
    X509* x = tc.cert.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24);
    X509_set_pubkey(x, tc.key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name,
                                                  const_cast<char*>("IP:127.0.0.1,DNS:localhost"))) {
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(x, tc.key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign the test certificate");
    return tc;
}

// Runs a cpp-httplib server on 127.0.0.1 and a free port until destroyed.
class LoopbackServer {
public:
    LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}
    explicit LoopbackServer(const TestCertificate& tc)
        : server_(std::make_unique<httplib::SSLServer>(tc.cert.get(), tc.key.get())) {}
    ~LoopbackServer() { Stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& operator*() { return *server_; }
    httplib::Server* operator->() { return server_.get(); }

    // Call after the handlers are set.
    void Start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        for (int i = 0; i < 5000 && !server_->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void Stop() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    int Port() const { return port_; }
    std::string Url(const std::string& path, bool secure = false) const {
        return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// Stops a server when the scope it is declared in ends: declared after the locals its handlers
// capture, it keeps handler threads from running on after those locals are gone.
class StopServerOnExit {
public:
    explicit StopServerOnExit(LoopbackServer& server) : server_(server) {}
    ~StopServerOnExit() { server_.Stop(); }
    StopServerOnExit(const StopServerOnExit&) = delete;
    StopServerOnExit& operator=(const StopServerOnExit&) = delete;

private:
    LoopbackServer& server_;
};

// A gate a server handler waits at until the test opens it (or a generous time-out passes).
class Gate {
public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Hex MD5, for checking Digest answers.
inline std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

inline std::string Base64(const std::string& text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Checks an Authorization header against a Basic or Digest (qop=auth) challenge of realm "test".
// Answers 401 with both challenges when the header is missing or wrong.
inline bool CheckAuthorization(const httplib::Request& req, httplib::Response& res, const std::string& user,
                               const std::string& password, bool digest) {
    const std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    std::string auth = req.get_header_value("Authorization");
    bool ok = false;
    if (!digest && auth.rfind("Basic ", 0) == 0) {
        ok = auth.substr(6) == Base64(user + ":" + password);
    } else if (digest && auth.rfind("Digest ", 0) == 0) {
        auto field = [&](const std::string& key) {
            size_t p = auth.find(key + "=");
            if (p == std::string::npos)
                return std::string();
            p += key.size() + 1;
            if (auth[p] == '"') {
                size_t e = auth.find('"', p + 1);
                return auth.substr(p + 1, e - p - 1);
            }
            size_t e = auth.find_first_of(", ", p);
            return auth.substr(p, e == std::string::npos ? std::string::npos : e - p);
        };
        std::string ha1 = Md5Hex(field("username") + ":test:" + password);
        std::string ha2 = Md5Hex(req.method + ":" + field("uri"));
        std::string expected = Md5Hex(ha1 + ":" + nonce + ":" + field("nc") + ":" + field("cnonce") + ":" +
                                      field("qop") + ":" + ha2);
        ok = field("username") == user && field("response") == expected;
    }
    if (!ok) {
        res.status = 401;
        if (digest)
            res.set_header("WWW-Authenticate",
                           "Digest realm=\"test\", qop=\"auth\", nonce=\"" + nonce + "\"");
        else
            res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
        res.set_content("denied", "text/plain");
    }
    return ok;
}

} // namespace nztest
