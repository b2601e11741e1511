/*
 * Prints a host message to standard error and, when graphical, also shows it in a centred modal
 * warning dialog.
 */
#include "MessageBox.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace MessageBox {

void Show(const std::string& text, bool graphical) {
  std::fprintf(stderr, "tillora: %s\n", text.c_str());
  std::fflush(stderr);
  if (!graphical) return;
  // Passing the text through "%s" keeps any percent sign in it from being read as a format
  // directive.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Tillora");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace MessageBox
