// Serves the embedded front end on veloria://localhost/.
#include "gtk/internal.hpp"

#include <libsoup/soup.h>

namespace veloria::gtk {

namespace {

// Builds one response and finishes the request with it, for a hit, a miss and an error alike. The
// stream, bytes and response made here are each released at the end; WebKit holds its own
// references for as long as it reads.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& type,
             std::string body) {
    // The bytes point into this heap string instead of copying it, so the string has to outlive
    // this call. The free function deletes it when the last reference to the bytes goes.
    auto* text = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // fetch() sees only these headers, not the content type above.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string header = isTextType(type) ? type + "; charset=utf-8" : type;
    soup_message_headers_append(headers, "Content-Type", header.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// data is the table given to registerAssetScheme. An address that does not parse or names another
// host skips the lookup and gets the 404. Standard exceptions end here as a 500, because they must
// not unwind through WebKit's C frames.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetTable*>(data);
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    bool ours = uri && g_strcmp0(g_uri_get_host(uri), kHost) == 0;
    // Copied before the unref below, which frees the path's storage.
    std::string path = uri ? g_uri_get_path(uri) : "";
    if (uri) g_uri_unref(uri);
    try {
        if (auto asset = ours ? assets.find(path) : std::nullopt)
            return respond(request, 200, "OK", asset->contentType, std::move(asset->body));
        respond(request, 404, "Not Found", "text/plain", "404 Not Found\n");
    } catch (const std::exception& error) {
        respond(request, 500, "Internal Server Error", "text/plain", error.what());
    }
}

}  // namespace

// Only the table's address is registered, with no destroy function, so the table must outlive the
// context.
void registerAssetScheme(WebKitWebContext* context, const AssetTable& assets) {
    webkit_web_context_register_uri_scheme(context, kScheme, serve, const_cast<AssetTable*>(&assets), nullptr);
    // Secure and CORS-enabled, never "local": local turns same-origin module loads into failing CORS requests.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace veloria::gtk
