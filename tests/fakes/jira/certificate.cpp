/*
 * Creates a fresh P-256 key and a certificate signed with that same key, then writes both as PEM
 * files and returns their paths. The certificate is filled in completely before it is signed,
 * because the signature covers its fields and extensions. OpenSSL objects are plain pointers here
 * and are freed by hand. A step that fails with a check on it throws std::runtime_error.
 */
#include "fakes/jira/fake_jira.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace kolvex::fake {

namespace {

void add_extension(X509* certificate, int nid, char const* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate, as self-signing requires.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("self-signed certificate: bad extension");
    // The certificate takes its own copy, so the extension is freed here; -1 appends it at the
    // end.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

void write_pem(std::filesystem::path const& path, auto writer)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        throw std::runtime_error("self-signed certificate: cannot write " + path.string());
    bool ok = writer(file);
    // Closed before the result is looked at, so a failed write does not leave the file open.
    std::fclose(file);
    if (!ok)
        throw std::runtime_error("self-signed certificate: cannot write " + path.string());
}

} // namespace

TlsFiles make_self_signed_certificate(std::filesystem::path const& directory)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key)
        throw std::runtime_error("self-signed certificate: key generation failed");
    X509* certificate = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Starting an hour back tolerates clocks that differ slightly.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("127.0.0.1"), -1, -1, 0);
    // Copies the name, so the CN must already be in it.
    X509_set_issuer_name(certificate, name);
    add_extension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(certificate, NID_basic_constraints, "critical,CA:FALSE");
    if (!X509_sign(certificate, key, EVP_sha256())) {
        X509_free(certificate);
        EVP_PKEY_free(key);
        throw std::runtime_error("self-signed certificate: signing failed");
    }
    TlsFiles files { directory / "fake-jira-cert.pem", directory / "fake-jira-key.pem" };
    write_pem(files.certificate, [&](FILE* file) { return PEM_write_X509(file, certificate) == 1; });
    write_pem(files.private_key,
        [&](FILE* file) { return PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
    X509_free(certificate);
    EVP_PKEY_free(key);
    return files;
}

} // namespace kolvex::fake
