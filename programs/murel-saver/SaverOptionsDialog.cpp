#include "SaverOptionsDialog.h"

#include "linux/base/GLibScheduler.h"
#include "linux/saver/GioURLOpener.h"
#include "saver/MurelSaverConfigurationViewController.h"

#include <gtk/gtk.h>

#include <iostream>
#include <memory>
#include <string>

namespace murel {

namespace {

// Remembers whether the last URL found an application to open it.
class TellingURLOpener final : public URLOpener {
public:
    bool open(const std::string& url) override
    {
        attempted = true;
        opened = opener.open(url);
        return opened;
    }

    Linux::GioURLOpener opener;
    bool attempted = false;
    bool opened = false;
};

struct Dialog {
    GtkWidget* window = nullptr;
    std::unique_ptr<MurelSaverConfigurationViewController> controller;
    Linux::GLibScheduler* scheduler = nullptr;
};

}  // namespace

int runOptionsDialog(Linux::GLibScheduler& scheduler)
{
    TellingURLOpener opener;
    Dialog dialog;
    dialog.scheduler = &scheduler;
    dialog.window = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog.window), "Murel");
    gtk_window_set_default_size(GTK_WINDOW(dialog.window), 1, 1);
    dialog.controller = std::make_unique<MurelSaverConfigurationViewController>(opener, [&dialog] {
        if (dialog.window)
            gtk_widget_hide(dialog.window);
    });
    g_signal_connect(dialog.window, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        static_cast<Dialog*>(data)->controller->viewDidAppear();
    }), &dialog);
    g_signal_connect(dialog.window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* dialog = static_cast<Dialog*>(data);
        dialog->controller->viewDidDisappear();
        // The editor has been asked for; nothing more can happen to a sheet that is gone.
        if (dialog->scheduler)
            dialog->scheduler->quit();
    }), &dialog);
    g_signal_connect(dialog.window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    dialog.controller->configureSheetWillPresent();
    gtk_widget_show_all(dialog.window);
    scheduler.run();
    gtk_widget_destroy(dialog.window);
    dialog.window = nullptr;
    // The sheet itself stays silent about it; here the user would otherwise never learn why
    // nothing opened.
    if (opener.attempted && !opener.opened) {
        std::cerr << "murel-saver: no application is set up to open clock settings (" << MurelSaverConfigurationViewController::editorURL
                  << ")\n";
        return 1;
    }
    return 0;
}

}  // namespace murel
