/* The baseline of the wallpaper benchmark: the stage page in a plain WebKitGTK view filling the
 * screen, playing the same shader, with nothing of the kit around it. With --paused the page is
 * told to stand still as soon as it plays (the baseline of a paused wallpaper). With --blank it
 * shows an empty white window over the screen instead (a window that covers the desktop). */

#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean paused = FALSE;

static void message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
    if (json && strstr(json, "\"type\":\"ready\"")) {
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data),
            "window.murelStage.receive({type: 'play', shaderId: 'sculpt-forms', seq: 1})", -1, NULL, NULL, NULL, NULL, NULL);
        if (paused)
            webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), "window.murelStage.receive({type: 'pause', easeMs: 0})", -1, NULL,
                NULL, NULL, NULL, NULL);
    }
    g_free(json);
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
    if (argc > 1 && strcmp(argv[1], "--blank") == 0) {
        gtk_widget_show_all(window);
        gtk_main();
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--paused") == 0) {
        paused = TRUE;
        argv++;
        argc--;
    }
    if (argc < 2)
        return 2;
    WebKitUserContentManager* messages = webkit_user_content_manager_new();
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(messages);
    g_signal_connect(messages, "script-message-received::murel", G_CALLBACK(message), view);
    webkit_user_content_manager_register_script_message_handler(messages, "murel");
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    char* uri = g_strconcat("file://", argv[1], "/index.html", NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_main();
    return 0;
}
