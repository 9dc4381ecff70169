#pragma once
// A self-signed certificate and its key, made once per test process and written as PEM files
// into a private temporary folder, as a Cast device would present (the fake device and the
// raw TLS peer load them; the in-process TLS server uses them directly).

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ondrel::testkit {

struct TestCertificate {
    std::string dir;
    std::string keyFile;
    std::string certFile;
    std::string keyPem;
    std::string certPem;
};

inline std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(length));
}

inline TestCertificate makeCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("cannot make a test key");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("fake-cast"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());

    TestCertificate result;
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    result.keyPem = bioText(keyBio);
    BIO_free(keyBio);
    BIO* certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    result.certPem = bioText(certBio);
    BIO_free(certBio);
    X509_free(cert);
    EVP_PKEY_free(key);

    char pattern[] = "/tmp/ondrel-cast-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
    result.dir = pattern;
    result.keyFile = result.dir + "/key.pem";
    result.certFile = result.dir + "/cert.pem";
    std::ofstream(result.keyFile) << result.keyPem;
    std::ofstream(result.certFile) << result.certPem;
    return result;
}

// One per process; its folder is removed at exit.
inline const TestCertificate& testCertificate() {
    static const TestCertificate certificate = [] {
        TestCertificate made = makeCertificate();
        static const std::string dir = made.dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return made;
    }();
    return certificate;
}

}  // namespace ondrel::testkit
