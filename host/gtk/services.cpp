// Native dialogs, desktop notifications, background work and icons for the GTK shell.
#include "gtk/internal.hpp"

#include "core/embedded.hpp"

#include <libnotify/notify.h>

#include <mutex>

namespace veloria::gtk {

// --- dialogs -------------------------------------------------------------

namespace {

// Matches an extension whatever its case ("json" -> "*.[jJ][sS][oO][nN]").
std::string caseFreePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        // Other characters are copied as they are: "mp3" gives "*.[mM][pP]3".
        if (g_ascii_isalpha(c))
            pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
        else
            pattern += c;
    }
    return pattern;
}

// Both methods return as soon as the dialog is shown; the answer comes later from the main loop
// through the callback. Each callback sits on the heap until its response handler takes it over.
class NativeDialogs final : public DialogPort {
public:
    explicit NativeDialogs(GtkWindow* parent) : parent_(parent) {}

    // Calls done with the chosen paths, or with an empty optional when the dialog ends in anything
    // but an accept.
    void pickFiles(const FileDialogRequest& request, PathsCallback done) override {
        bool save = request.kind == FileDialogRequest::Kind::Save;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            request.title.empty() ? nullptr : request.title.c_str(), parent_,
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_file_chooser_set_select_multiple(fc, request.multiple);
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        if (!request.defaultPath.empty()) {
            // "/home/me/plan.ics" opens the folder "/home/me", and a save dialog also proposes the
            // name "plan.ics". A relative path can only propose a name, so an open dialog ignores
            // it.
            if (g_path_is_absolute(request.defaultPath.c_str())) {
                gchar* dir = g_path_get_dirname(request.defaultPath.c_str());
                gchar* name = g_path_get_basename(request.defaultPath.c_str());
                gtk_file_chooser_set_current_folder(fc, dir);
                if (save) gtk_file_chooser_set_current_name(fc, name);
                g_free(dir);
                g_free(name);
            } else if (save) {
                gtk_file_chooser_set_current_name(fc, request.defaultPath.c_str());
            }
        }
        for (const auto& filter : request.filters) {
            GtkFileFilter* f = gtk_file_filter_new();
            gtk_file_filter_set_name(f, filter.name.c_str());
            for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, caseFreePattern(ext).c_str());
            gtk_file_chooser_add_filter(fc, f);  // takes the floating reference
        }
        // Signal handlers carry a plain pointer, so the callback moves to the heap; the handler's
        // unique_ptr deletes it after the one response.
        auto* callback = new PathsCallback(std::move(done));
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            std::unique_ptr<PathsCallback> done(static_cast<PathsCallback*>(data));
            std::optional<std::vector<std::string>> paths;
            if (response == GTK_RESPONSE_ACCEPT) {
                paths.emplace();
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                for (GSList* it = files; it; it = it->next) {
                    // Each name is copied and then freed on its own, since g_slist_free releases
                    // only the list nodes.
                    paths->emplace_back(static_cast<char*>(it->data));
                    g_free(it->data);
                }
                g_slist_free(files);
            }
            // Drops the reference from gtk_file_chooser_native_new before the callback runs, so
            // the callback can open another dialog with this one already gone.
            g_object_unref(dialog);
            (*done)(std::move(paths));
        }), callback);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    // Reports true only for the OK button; Cancel, Escape or closing the dialog gives false. The
    // text goes through "%s" so that a percent sign in it is not read as a format.
    void showMessage(const MessageRequest& request, std::function<void(bool)> done) override {
        // "error" and "warning" win over the cancel flag. With any other kind, a message that can
        // be cancelled shows as a question and the rest as information.
        GtkMessageType type = request.kind == "error" ? GTK_MESSAGE_ERROR
                              : request.kind == "warning" ? GTK_MESSAGE_WARNING
                              : request.cancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
        GtkWidget* dialog = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                                   request.cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                                   request.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        auto* callback = new std::function<void(bool)>(std::move(done));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
            gtk_widget_destroy(GTK_WIDGET(dialog));
            (*done)(response == GTK_RESPONSE_OK);
        }), callback);
        gtk_widget_show(dialog);
    }

private:
    // Borrowed: no reference is taken, so the window must outlive this object's use.
    GtkWindow* parent_;
};

}  // namespace

std::unique_ptr<DialogPort> makeNativeDialogs(GtkWindow* parent) { return std::make_unique<NativeDialogs>(parent); }

// --- background work -----------------------------------------------------

namespace {

// One background call. work runs on a worker thread; done runs afterwards on the main context the
// task was created in, and the job is deleted there.
struct Job {
    std::function<void()> work;
    std::function<void()> done;
};

class TaskRunner final : public TaskPort {
public:
    void runInBackground(std::function<void()> work, std::function<void()> done) override {
        auto* job = new Job{std::move(work), std::move(done)};
        // This callback owns the job. GLib runs it only after the thread function has returned a
        // result, so work has finished by the time done starts.
        GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult*, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            if (job->done) job->done();
        }, job);
        // The same pointer again, for the worker thread. The destroy function stays null because
        // the completion callback deletes the job; setting one would free it twice.
        g_task_set_task_data(task, job, nullptr);
        g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
            // An exception must not cross GLib's C frames. It is dropped here, so done runs either
            // way and work has to pass on its own failures.
            try {
                static_cast<Job*>(data)->work();
            } catch (...) {
            }
            g_task_return_boolean(task, TRUE);
        });
        // The running task holds its own reference until the callback has run.
        g_object_unref(task);
    }
    // Runs fn once from the main loop, after at least ms milliseconds. The source id is not kept,
    // so a call cannot be cancelled. The destroy function deletes the copy once the source is
    // removed.
    void runLater(unsigned ms, std::function<void()> fn) override {
        auto* call = new std::function<void()>(std::move(fn));
        g_timeout_add_full(G_PRIORITY_DEFAULT, ms, [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        }, call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
};

}  // namespace

std::unique_ptr<TaskPort> makeTaskRunner() { return std::make_unique<TaskRunner>(); }

// --- notifications -------------------------------------------------------

namespace {

// Posts through the freedesktop notification service. The D-Bus round trip
// runs off the UI thread; without a notification daemon it fails quietly.
class Notifier final : public NotificationPort {
    // State shared by the notifier and its worker threads. Each pending message holds a shared
    // pointer to it, so a Notifier can be destroyed while a message is still being sent.
    struct Sender {
        std::mutex mutex;
        std::string appName;
        std::string desktopEntry;
        GdkPixbuf* icon = nullptr;

        ~Sender() {
            if (icon) g_object_unref(icon);
        }
        void send(const std::string& title, const std::string& body) {
            // Worker threads can arrive together. The lock keeps the check and notify_init as one
            // step and lets one message out at a time, but does not fix their order.
            std::lock_guard lock(mutex);
            // When libnotify cannot start, this message is dropped and the next one tries again.
            if (!notify_is_initted() && !notify_init(appName.c_str())) return;
            NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
            notify_notification_set_app_name(n, appName.c_str());
            notify_notification_set_hint_string(n, "desktop-entry", desktopEntry.c_str());
            if (icon) notify_notification_set_image_from_pixbuf(n, icon);
            GError* error = nullptr;
            if (!notify_notification_show(n, &error)) {
                g_debug("notification not shown: %s", error ? error->message : "unknown error");
                g_clear_error(&error);
            }
            g_object_unref(n);
        }
    };
    struct Message {
        std::shared_ptr<Sender> sender;
        std::string title, body;
    };

public:
    Notifier(const AppIdentity& identity, GdkPixbuf* icon) : sender_(std::make_shared<Sender>()) {
        sender_->appName = identity.productName;
        sender_->desktopEntry = identity.identifier;
        // Takes a reference of its own, released by ~Sender; the caller keeps the one it had.
        sender_->icon = icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr;
    }

    // Returns at once and reports no result. The texts are copied into the Message, which is
    // deleted together with the task.
    void post(const std::string& title, const std::string& body) override {
        GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
        g_task_set_task_data(task, new Message{sender_, title, body}, [](gpointer m) { delete static_cast<Message*>(m); });
        g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
            auto* message = static_cast<Message*>(data);
            message->sender->send(message->title, message->body);
            g_task_return_boolean(task, TRUE);
        });
        g_object_unref(task);
    }

private:
    std::shared_ptr<Sender> sender_;
};

}  // namespace

std::unique_ptr<NotificationPort> makeNotifier(const AppIdentity& identity, GdkPixbuf* icon) {
    return std::make_unique<Notifier>(identity, icon);
}

// --- icons ---------------------------------------------------------------

GList* loadWindowIcons() {
    // The caller owns the list and one reference to each pixbuf. An image that fails to decode is
    // skipped and the others are kept.
    GList* icons = nullptr;
    for (const auto& file : embeddedIcons()) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader && gdk_pixbuf_loader_write(loader, file.data, file.size, nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            // The loader owns its pixbuf, so the list needs a reference that outlasts the unref
            // below.
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
                icons = g_list_append(icons, g_object_ref(pixbuf));
        } else if (loader) {
            // GdkPixbuf warns when a loader is finalized unclosed, so the failure path closes it
            // too; a second close does nothing.
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        if (loader) g_object_unref(loader);
    }
    return icons;  // empty when loading fails: the window then has no icon of its own
}

}  // namespace veloria::gtk
