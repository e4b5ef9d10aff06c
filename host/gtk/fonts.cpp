// The fontconfig file of the web processes: `system-ui` resolves at once to one installed family.
//
// Fontconfig expands `system-ui` to Cantarell and other desktop faces first. Where the first of them
// is not installed (no GNOME desktop: KDE, Xfce, containers), WebKit refuses the substitute it is
// offered, and every size and weight of the page's text falls through the page's font stack, with
// WebKit checking a hundred or more aliases at each step: measured here, ~24,000 fontconfig calls
// and 160-195 ms in the web process before the first paint. One alias, read before the rest of the
// configuration, gives WebKit an installed family first, so its first lookup succeeds.
#include "gtk/internal.hpp"

#include <fontconfig/fontconfig.h>

namespace veloria::gtk {

namespace {

std::string firstFamily(FcPattern* pattern) {
    FcChar8* family = nullptr;
    return FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch ? reinterpret_cast<char*>(family) : "";
}

FcPattern* familyPattern(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    return pattern;
}

bool installed(const std::string& family) {
    if (family.empty()) return false;
    FcPattern* pattern = familyPattern(family);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The desktop's UI family from GTK's settings ("Noto Sans, 10" on KDE, "Sans 10" where nothing is
// set), when one of its families is installed.
std::string gtkFamily() {
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
    std::string chosen;
    if (name) {
        PangoFontDescription* description = pango_font_description_from_string(name);
        if (const char* families = pango_font_description_get_family(description)) {
            gchar** list = g_strsplit(families, ",", -1);
            for (gchar** f = list; *f && chosen.empty(); ++f)
                if (installed(g_strstrip(*f))) chosen = *f;
            g_strfreev(list);
        }
        pango_font_description_free(description);
        g_free(name);
    }
    return chosen;
}

// The face the page's `system-ui` stands for: the platform's UI font.
//  1. The first family the user's and system configuration names for it, when installed: WebKit
//     takes that one already (GNOME's Cantarell, or the user's own alias), so nothing changes.
//  2. Otherwise the desktop's UI family from GTK's settings, when installed. Without this file the
//     page would end up in the face fontconfig substitutes for Arial (Nimbus Sans here), which has
//     no Vietnamese letters, so Vietnamese text mixed two faces.
//  3. Otherwise the family fontconfig itself draws for `system-ui`.
std::string uiFamily() {
    FcPattern* pattern = familyPattern("system-ui");  // not FcNameParse: "-ui" would be read as a size
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::string family = firstFamily(pattern);
    if (!installed(family)) family = gtkFamily();
    if (family.empty()) {
        FcResult result;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            family = firstFamily(match);
            FcPatternDestroy(match);
        }
    }
    FcPatternDestroy(pattern);
    return family;
}

}  // namespace

std::string writeFontConfig(const AppIdentity& identity) {
    // The configuration fontconfig would read for the user (their FONTCONFIG_FILE or
    // FONTCONFIG_PATH, else the system's, which includes the user's own files): it follows the
    // alias, so every other setting still applies, and a user's alias for system-ui still wins
    // (it is what uiFamily picks first).
    FcChar8* main = FcConfigGetFilename(nullptr, nullptr);
    if (!main) return {};
    std::string included = reinterpret_cast<char*>(main);
    FcStrFree(main);
    std::string family = uiFamily();
    if (family.empty()) return {};

    // In the app's own runtime folder: nothing of the user's configuration changes.
    gchar* dir = g_build_filename(g_get_user_runtime_dir(), identity.identifier.c_str(), nullptr);
    gchar* path = g_build_filename(dir, "fonts.conf", nullptr);
    std::string result = path;
    if (result == included) result.clear();  // the caller passed our own file on: it would include itself
    gchar* familyXml = g_markup_escape_text(family.c_str(), -1);
    gchar* includeXml = g_markup_escape_text(included.c_str(), -1);
    gchar* text = g_strdup_printf(
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<!-- Written by the program at start-up for its own web processes. -->\n"
        "<fontconfig>\n"
        "  <alias binding=\"same\">\n"
        "    <family>system-ui</family>\n"
        "    <prefer><family>%s</family></prefer>\n"
        "  </alias>\n"
        "  <include>%s</include>\n"
        "</fontconfig>\n",
        familyXml, includeXml);
    // Written whole and renamed into place: a second instance starting now reads either version.
    if (!result.empty() && (g_mkdir_with_parents(dir, 0700) != 0 || !g_file_set_contents(path, text, -1, nullptr)))
        result.clear();
    g_free(text);
    g_free(includeXml);
    g_free(familyXml);
    g_free(path);
    g_free(dir);
    return result;
}

}  // namespace veloria::gtk
