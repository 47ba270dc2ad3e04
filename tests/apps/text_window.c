/* A window with a text view (and a one-line entry, a password entry, a search entry and a button
 * below it), for the desktop tests. Commands on standard input, one a line:
 *   print        prints "TEXT <n>" and then the text view's content of n bytes and a newline
 *   set <text>   replaces the content (caret at the end)
 *   caret <n>    puts the caret at character n
 *   focus <w>    gives the window and its widget w the focus and prints "OK": view, entry (one
 *                line), password, search (a search entry whose placeholder is "Search messages")
 *                or button (no text)
 *   watch        from now on prints "CHANGED <t>" whenever the text view's content changes, t being
 *                the monotonic clock in microseconds (the clock a benchmark's steady clock reads)
 *   quit
 * With --compose it is a mail compose window instead: a To row (a label "To:" and an entry named
 * "To"), a Subject entry named "Subject" and a message body (the text view, named "Message body").
 * There "print", "set" and "caret" act on the body, and
 *   print to | print subject   prints "TEXT <n>" and the entry's content like print
 *   which        prints "FOCUS to", "FOCUS subject", "FOCUS body" or "FOCUS other"
 *   focus to | focus subject | focus body   as focus above
 * On start it prints "READY <X window id>" once the window is mapped and focused. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GtkTextBuffer* buffer;
static GtkWidget* window;
static GtkWidget* view;
static GtkWidget* entry;
static GtkWidget* password;
static GtkWidget* search;
static GtkWidget* button;
static GtkWidget* to_entry;
static GtkWidget* subject_entry;
static gboolean ready_sent = FALSE;
static gboolean watching = FALSE;

static void print_content(void) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  printf("TEXT %zu\n%s\n", strlen(text), text);
  fflush(stdout);
  g_free(text);
}

static void print_entry(GtkWidget* widget) {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(widget));
  printf("TEXT %zu\n%s\n", strlen(text), text);
  fflush(stdout);
}

static void print_focus(void) {
  GtkWidget* f = gtk_window_get_focus(GTK_WINDOW(window));
  const char* name = f == NULL                                ? "other"
                     : f == view                              ? "body"
                     : to_entry != NULL && f == to_entry      ? "to"
                     : subject_entry != NULL && f == subject_entry ? "subject"
                                                              : "other";
  printf("FOCUS %s\n", name);
  fflush(stdout);
}

static void on_changed(GtkTextBuffer* changed, gpointer data) {
  (void)changed;
  (void)data;
  if (!watching) return;
  printf("CHANGED %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
  fflush(stdout);
}

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)condition;
  (void)data;
  gchar* line = NULL;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, NULL, NULL) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return FALSE;
  }
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
  if (strcmp(line, "print") == 0) {
    print_content();
  } else if (strcmp(line, "print to") == 0 && to_entry) {
    print_entry(to_entry);
  } else if (strcmp(line, "print subject") == 0 && subject_entry) {
    print_entry(subject_entry);
  } else if (strcmp(line, "which") == 0) {
    print_focus();
  } else if (strncmp(line, "set", 3) == 0 && (line[3] == ' ' || line[3] == '\0')) {
    gtk_text_buffer_set_text(buffer, line[3] ? line + 4 : "", -1);
    printf("OK\n");
    fflush(stdout);
  } else if (strncmp(line, "caret ", 6) == 0) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, atoi(line + 6));
    gtk_text_buffer_place_cursor(buffer, &at);
    printf("OK\n");
    fflush(stdout);
  } else if (strncmp(line, "focus ", 6) == 0) {
    const char* name = line + 6;
    GtkWidget* target = strcmp(name, "entry") == 0      ? entry
                        : strcmp(name, "password") == 0 ? password
                        : strcmp(name, "search") == 0   ? search
                        : strcmp(name, "button") == 0   ? button
                        : strcmp(name, "to") == 0       ? to_entry
                        : strcmp(name, "subject") == 0  ? subject_entry
                                                        : view;
    if (target == NULL) target = view;
    GdkWindow* w = gtk_widget_get_window(window);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), RevertToParent, CurrentTime);
    gtk_widget_grab_focus(target);
    printf("OK\n");
    fflush(stdout);
  } else if (strcmp(line, "watch") == 0) {
    watching = TRUE;
    printf("OK\n");
    fflush(stdout);
  } else if (strcmp(line, "quit") == 0) {
    gtk_main_quit();
  }
  g_free(line);
  return TRUE;
}

static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  if (!ready_sent) {
    ready_sent = TRUE;
    printf("READY %lu\n", (unsigned long)GDK_WINDOW_XID(gtk_widget_get_window(widget)));
    fflush(stdout);
  }
  return FALSE;
}

static gboolean take_focus(gpointer data) {
  (void)data;
  GdkWindow* w = gtk_widget_get_window(window);
  /* Without a window manager nobody gives the window the input focus; it takes it itself. */
  XSetInputFocus(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), RevertToParent, CurrentTime);
  gtk_widget_grab_focus(view);
  return G_SOURCE_REMOVE;
}

static void set_accessible_name(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

/* The compose window's widgets: the To row, the Subject entry and the body. */
static GtkWidget* compose_box(void) {
  to_entry = gtk_entry_new();
  set_accessible_name(to_entry, "To");
  GtkWidget* to_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(to_row), gtk_label_new("To:"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(to_row), to_entry, TRUE, TRUE, 0);
  subject_entry = gtk_entry_new();
  set_accessible_name(subject_entry, "Subject");
  set_accessible_name(view, "Message body");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), to_row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), subject_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  return box;
}

/* The text window's widgets: the text view and the entries and button below it. */
static GtkWidget* plain_box(void) {
  entry = gtk_entry_new();
  password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(password), GTK_INPUT_PURPOSE_PASSWORD);
  search = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(search), "Search messages");
  button = gtk_button_new_with_label("Open");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), search, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  return box;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const gboolean compose = argc > 1 && strcmp(argv[1], "--compose") == 0;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), compose ? "Vireth test compose window" : "Vireth test text window");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
  view = gtk_text_view_new();
  buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), compose ? compose_box() : plain_box());
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), NULL);
  gtk_widget_show_all(window);
  g_timeout_add(200, take_focus, NULL);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_input, NULL);
  gtk_main();
  return 0;
}
