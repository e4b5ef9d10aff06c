#pragma once
// Every difference between WebKitGTK / GTK versions lives here.

#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is needed (script messages with reply)"
#endif

namespace veloria::gtk::compat {

// webkit_web_view_new_with_user_content_manager is deprecated in 2.40+ in favour of properties.
inline GtkWidget* newWebView(WebKitWebContext* context, WebKitUserContentManager* content, WebKitSettings* settings,
                             bool automation) {
    return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "settings", settings, "is-controlled-by-automation", automation, nullptr));
}

}  // namespace veloria::gtk::compat
