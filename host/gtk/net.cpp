// HTTP through libsoup 3 and passwords through libsecret, for the DAV service.
#include "gtk/net.hpp"

#include <libsecret/secret.h>
#include <libsoup/soup.h>

#include <stdexcept>

namespace veloria::gtk {

namespace {

std::string fingerprintOf(GTlsCertificate* certificate) {
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    if (!der) return {};
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, der->data, der->len);
    guint8 digest[32];
    gsize size = sizeof digest;
    g_checksum_get_digest(sum, digest, &size);
    g_checksum_free(sum);
    g_byte_array_unref(der);
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (gsize i = 0; i < size; ++i) {
        if (i) text += ':';
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// What the handshake saw of a certificate the system's authorities did not vouch for.
struct CertificateCheck {
    const std::string* trusted;
    std::string offered;  // set only for a certificate the user may choose to trust
};

// Only a certificate that is otherwise sound can be trusted by the user: one
// signed by an unknown authority or issued for another name, never an expired,
// revoked or weak one.
gboolean acceptCertificate(SoupMessage*, GTlsCertificate* certificate, GTlsCertificateFlags errors, gpointer data) {
    auto* check = static_cast<CertificateCheck*>(data);
    constexpr int trustable = G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY;
    if ((errors & ~trustable) != 0) return FALSE;
    std::string fingerprint = fingerprintOf(certificate);
    if (!fingerprint.empty() && fingerprint == *check->trusted) return TRUE;
    check->offered = fingerprint;
    return FALSE;
}

class HttpClient final : public HttpPort {
public:
    explicit HttpClient(const AppIdentity& identity) : agent_(identity.productName + "/" + identity.version) {}

    HttpResponse send(const HttpRequest& request) override {
        // A session of its own per call: sessions belong to the thread that made them,
        // and calls come from the worker pool. TLS is checked against the system's
        // certificates (glib-networking); a certificate that fails is an error unless
        // it is exactly the one the user trusted for this account.
        SoupSession* session = soup_session_new_with_options("user-agent", agent_.c_str(), "timeout", 60u, nullptr);
        SoupMessage* message = soup_message_new(request.method.c_str(), request.url.c_str());
        if (!message) {
            g_object_unref(session);
            throw NetworkError(NetworkError::Kind::Other, "bad address");
        }
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        CertificateCheck check{&request.trustedCertificate, {}};
        g_signal_connect(message, "accept-certificate", G_CALLBACK(acceptCertificate), &check);
        SoupMessageHeaders* out = soup_message_get_request_headers(message);
        std::string contentType;
        for (const auto& [name, value] : request.headers) {
            if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
                contentType = value;
            else
                soup_message_headers_replace(out, name.c_str(), value.c_str());
        }
        if (!request.body.empty() || !contentType.empty()) {
            GBytes* body = g_bytes_new(request.body.data(), request.body.size());
            soup_message_set_request_body_from_bytes(message, contentType.empty() ? nullptr : contentType.c_str(), body);
            g_bytes_unref(body);
        }
        GError* error = nullptr;
        GBytes* body = soup_session_send_and_read(session, message, nullptr, &error);
        HttpResponse response;
        if (error) {
            NetworkError::Kind kind = error->domain == G_TLS_ERROR ? NetworkError::Kind::Tls : NetworkError::Kind::Unreachable;
            std::string text = (kind == NetworkError::Kind::Tls ? "tls: " : "unreachable: ") + std::string(error->message);
            g_error_free(error);
            g_object_unref(message);
            g_object_unref(session);
            throw NetworkError(kind, text, kind == NetworkError::Kind::Tls ? check.offered : std::string());
        }
        response.status = static_cast<int>(soup_message_get_status(message));
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, soup_message_get_response_headers(message));
        const char *name, *value;
        while (soup_message_headers_iter_next(&it, &name, &value)) {
            gchar* key = g_ascii_strdown(name, -1);
            response.headers.emplace_back(key, value);
            g_free(key);
        }
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
        response.body.assign(data ? data : "", size);
        g_bytes_unref(body);
        g_object_unref(message);
        g_object_unref(session);
        return response;
    }

private:
    std::string agent_;
};

class Keyring final : public SecretPort {
public:
    explicit Keyring(const AppIdentity& identity) : name_(identity.identifier + ".Account") {
        schema_ = secret_schema_new(name_.c_str(), SECRET_SCHEMA_NONE, "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    }
    ~Keyring() override { secret_schema_unref(schema_); }

    void store(const std::string& account, const std::string& label, const std::string& password) override {
        GError* error = nullptr;
        secret_password_store_sync(schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
                                   "account", account.c_str(), nullptr);
        check(error);
    }

    std::optional<std::string> lookup(const std::string& account) override {
        GError* error = nullptr;
        gchar* password = secret_password_lookup_sync(schema_, nullptr, &error, "account", account.c_str(), nullptr);
        check(error);
        if (!password) return std::nullopt;
        std::string copy(password);
        secret_password_free(password);  // wipes the keyring's copy
        return copy;
    }

    void clear(const std::string& account) override {
        GError* error = nullptr;
        secret_password_clear_sync(schema_, nullptr, &error, "account", account.c_str(), nullptr);
        check(error);
    }

private:
    static void check(GError* error) {
        if (!error) return;
        std::string text = std::string("keyring: ") + error->message;
        g_error_free(error);
        throw std::runtime_error(text);
    }
    std::string name_;
    SecretSchema* schema_;
};

}  // namespace

std::unique_ptr<HttpPort> makeHttpClient(const AppIdentity& identity) { return std::make_unique<HttpClient>(identity); }
std::unique_ptr<SecretPort> makeKeyring(const AppIdentity& identity) { return std::make_unique<Keyring>(identity); }

}  // namespace veloria::gtk
