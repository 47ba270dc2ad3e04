/* A window with a text view (and a one-line entry, a password entry, a search entry and a button
 * below it), for the desktop tests. Commands on standard input, one a line:
 *   print        prints "TEXT <n>" and then the text view's content of n bytes and a newline
 *   set <text>   replaces the content (caret at the end)
 *   caret <n>    puts the caret at character n
 *   select <a> <b>  selects characters a to b of the text view and prints "OK"
 *   focus <w>    gives the window and its widget w the focus and prints "OK": view, entry (one
 *                line), password, search (a search entry whose placeholder is "Search messages")
 *                or button (no text)
 *   watch        from now on prints "CHANGED <t>" whenever the text view's content changes, t being
 *                the monotonic clock in microseconds (the clock a benchmark's steady clock reads)
 *   bold         prints "BOLD" and the character ranges "a-b" that are bold
 *   title <text> sets the window's title (a browser's title names the site it shows) and prints "OK"
 *   late <ms>    from now on Ctrl+V in the text view pastes ms milliseconds after the key, as a
 *                loaded editor may: it reads the clipboard as it stands by then, and answers keys
 *                and accessibility meanwhile; "late 0" ends it. Prints "OK"
 *   clip <text>  puts text on the clipboard, as the user's own copy, and prints "OK"
 *   quit
 * Ctrl+Z in the text view undoes its last user action (a paste, a typed key) as editors do; "set"
 * forgets them. With --rich the text view is a word processor's: Ctrl+B, Ctrl+I and Ctrl+U make
 * the selection bold, italic or underlined, or take the style off again when all of it has it;
 * accessibility reports the styles (and strikethrough) as the text's attributes; Ctrl+V pastes
 * copied HTML with the styles its tags and style attributes name, each paragraph, heading or list
 * item a line of its own and each list item's marker between tabs ("\t1\tBuy eggs.", "\t•\tMilk"),
 * and other copied text as it is. With --canvas a drawing area below the text view edits the
 * same text, as a word processor that draws its own page: it shows accessibility no text, caret or
 * selection, and takes typed keys, Backspace, Ctrl+V and Ctrl+Z; "focus canvas" gives it the focus.
 * With --compose it is a mail compose window instead: a To row (a label "To:" and an entry named
 * "To"), a Subject entry named "Subject" and a message body (the text view, named "Message body").
 * There "print", "set" and "caret" act on the body, and
 *   print to | print subject   prints "TEXT <n>" and the entry's content like print
 *   which        prints "FOCUS to", "FOCUS subject", "FOCUS body" or "FOCUS other"
 *   focus to | focus subject | focus body   as focus above
 * With --picture the window shows only a picture of the text view's content, drawn large in
 * DejaVu Sans, which accessibility cannot read (for text recognition); "set" redraws it.
 * With --file PATH it is a document window, as a desktop's default application opens a file: it
 * shows the file's text (an ".rtf" file in the rich view, its content not read), is titled by the
 * file's name and reads no commands.
 * On start it prints "READY <X window id>" once the window is mapped and focused. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GtkTextBuffer* buffer;
static GtkWidget* canvas;  /* with --canvas */
static GtkWidget* picture; /* with --picture */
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
static guint late_paste_ms = 0;
/* The rich view's styles, in the order of Style; NULL without --rich. */
enum Style { BOLD, ITALIC, UNDERLINE, STRIKE, STYLES };
static GtkTextTag* style_tags[STYLES];

/* One change of the text view's buffer, and the user actions made of them (newest last). */
typedef struct {
  gboolean insert;
  gint offset;
  gchar* text;
} Change;
static GPtrArray* actions;
static GPtrArray* recording;
static gboolean undoing = FALSE;

static void free_change(gpointer change) {
  g_free(((Change*)change)->text);
  g_free(change);
}

static void record(gboolean insert, gint offset, const gchar* text) {
  if (undoing || recording == NULL) return;
  Change* change = g_new0(Change, 1);
  change->insert = insert;
  change->offset = offset;
  change->text = g_strdup(text);
  g_ptr_array_add(recording, change);
}

static void on_begin_action(GtkTextBuffer* b, gpointer data) {
  (void)b;
  (void)data;
  if (!undoing && recording == NULL) recording = g_ptr_array_new_with_free_func(free_change);
}

static void on_end_action(GtkTextBuffer* b, gpointer data) {
  (void)b;
  (void)data;
  if (recording == NULL) return;
  if (recording->len > 0) {
    g_ptr_array_add(actions, recording);
  } else {
    g_ptr_array_unref(recording);
  }
  recording = NULL;
}

static void on_insert(GtkTextBuffer* b, GtkTextIter* at, gchar* text, gint length, gpointer data) {
  (void)b;
  (void)data;
  gchar* copy = g_strndup(text, (gsize)length);
  record(TRUE, gtk_text_iter_get_offset(at), copy);
  g_free(copy);
}

static void on_delete(GtkTextBuffer* b, GtkTextIter* start, GtkTextIter* end, gpointer data) {
  (void)data;
  gchar* text = gtk_text_buffer_get_text(b, start, end, FALSE);
  record(FALSE, gtk_text_iter_get_offset(start), text);
  g_free(text);
}

static void undo_last_action(void) {
  if (actions->len == 0) return;
  GPtrArray* action = g_ptr_array_steal_index(actions, actions->len - 1);
  undoing = TRUE;
  for (guint i = action->len; i > 0; --i) {
    const Change* change = g_ptr_array_index(action, i - 1);
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_offset(buffer, &from, change->offset);
    if (change->insert) {
      gtk_text_buffer_get_iter_at_offset(buffer, &to, change->offset + (gint)g_utf8_strlen(change->text, -1));
      gtk_text_buffer_delete(buffer, &from, &to);
    } else {
      gtk_text_buffer_insert(buffer, &from, change->text, -1);
    }
  }
  undoing = FALSE;
  g_ptr_array_unref(action);
}

/* Ctrl+B, Ctrl+I or Ctrl+U over the selection: the style on, or off when every character of it
 * has it already. */
static void toggle_style(GtkTextTag* tag) {
  GtkTextIter from, to;
  if (!gtk_text_buffer_get_selection_bounds(buffer, &from, &to)) return;
  gboolean all = TRUE;
  for (GtkTextIter i = from; gtk_text_iter_compare(&i, &to) < 0 && all; gtk_text_iter_forward_char(&i))
    all = gtk_text_iter_has_tag(&i, tag);
  if (all) {
    gtk_text_buffer_remove_tag(buffer, tag, &from, &to);
  } else {
    gtk_text_buffer_apply_tag(buffer, tag, &from, &to);
  }
}

/* Pasted HTML: the styles of the element being read, one set per open element. */
typedef struct {
  gboolean on[STYLES];
} Styles;

static gboolean css_names(const char* attributes, const char* property, const char* value) {
  const char* style = strstr(attributes, "style=");
  if (style == NULL) return FALSE;
  const char* at = strstr(style, property);
  if (at == NULL) return FALSE;
  const char* end = strpbrk(at, ";\"'>");
  const char* found = strstr(at, value);
  return found != NULL && (end == NULL || found < end);
}

/* The styles inside an element: its parent's, changed by the element's tag and style attribute. */
static Styles element_styles(Styles outer, const char* name, const char* attributes) {
  if (!strcmp(name, "b") || !strcmp(name, "strong")) outer.on[BOLD] = TRUE;
  if (!strcmp(name, "i") || !strcmp(name, "em")) outer.on[ITALIC] = TRUE;
  if (!strcmp(name, "u")) outer.on[UNDERLINE] = TRUE;
  if (!strcmp(name, "s") || !strcmp(name, "strike") || !strcmp(name, "del")) outer.on[STRIKE] = TRUE;
  if (css_names(attributes, "font-weight", "bold") || css_names(attributes, "font-weight", "700") ||
      css_names(attributes, "font-weight", "800") || css_names(attributes, "font-weight", "900"))
    outer.on[BOLD] = TRUE;
  if (css_names(attributes, "font-weight", "normal") || css_names(attributes, "font-weight", "400")) outer.on[BOLD] = FALSE;
  if (css_names(attributes, "font-style", "italic")) outer.on[ITALIC] = TRUE;
  if (css_names(attributes, "font-style", "normal")) outer.on[ITALIC] = FALSE;
  if (css_names(attributes, "text-decoration", "underline")) outer.on[UNDERLINE] = TRUE;
  if (css_names(attributes, "text-decoration", "line-through")) outer.on[STRIKE] = TRUE;
  if (css_names(attributes, "text-decoration", "none")) outer.on[UNDERLINE] = outer.on[STRIKE] = FALSE;
  return outer;
}

static gboolean is_one_of(const char* name, const char* const* names) {
  for (; *names; ++names)
    if (!strcmp(name, *names)) return TRUE;
  return FALSE;
}

static void insert_styled(GtkTextIter* at, const char* text, gssize length, const Styles* styles) {
  const gint from = gtk_text_iter_get_offset(at);
  gtk_text_buffer_insert(buffer, at, text, (gint)length);
  const gint to = gtk_text_iter_get_offset(at);
  /* A tag applied makes the iterators stale: each is fetched again by its offset. */
  for (int s = 0; s < STYLES; ++s) {
    if (!styles->on[s]) continue;
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, from);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, to);
    gtk_text_buffer_apply_tag(buffer, style_tags[s], &start, &end);
  }
  gtk_text_buffer_get_iter_at_offset(buffer, at, to);
}

/* A line break before what follows, unless the paste is at its start or a line's. */
static void start_line(GtkTextIter* at, gint start_offset) {
  GtkTextIter back = *at;
  if (gtk_text_iter_get_offset(at) > start_offset && gtk_text_iter_backward_char(&back) && gtk_text_iter_get_char(&back) != '\n') {
    const Styles none = {{FALSE}};
    insert_styled(at, "\n", 1, &none);
  }
}

/* Pastes an HTML fragment at the caret as a word processor does (see the comment at the top). */
static void paste_html(const char* html) {
  static const char* const blocks[] = {"p", "div", "li", "ol", "ul", "h1", "h2", "h3", "h4", "blockquote", "pre", "table", NULL};
  static const char* const empty_elements[] = {"br", "meta", "img", "hr", "input", "link", NULL};
  static const char* const entities[][2] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                            {"&#39;", "'"}, {"&nbsp;", " "}};
  GArray* open = g_array_new(FALSE, TRUE, sizeof(Styles));
  Styles none = {{FALSE}};
  g_array_append_val(open, none);
  gint list_items[32] = {0};
  gboolean list_ordered[32] = {FALSE};
  int lists = 0;
  gboolean line_due = FALSE;
  gtk_text_buffer_begin_user_action(buffer);
  gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
  const gint start_offset = gtk_text_iter_get_offset(&at);
  for (const char* p = html; *p;) {
    const Styles* current = &g_array_index(open, Styles, open->len - 1);
    if (*p == '<') {
      const char* end = strchr(p, '>');
      if (end == NULL) break;
      const gboolean closing = p[1] == '/';
      const char* name_start = p + (closing ? 2 : 1);
      gsize n = 0;
      while (name_start + n < end && !g_ascii_isspace(name_start[n]) && name_start[n] != '/') ++n;
      gchar* name = g_ascii_strdown(name_start, (gssize)n);
      gchar* attributes = g_ascii_strdown(name_start + n, end - name_start - (gssize)n);
      if (is_one_of(name, blocks)) line_due = TRUE;
      if (!strcmp(name, "br")) {
        insert_styled(&at, "\n", 1, current);
        line_due = FALSE;
      }
      if (closing) {
        if (open->len > 1) g_array_set_size(open, open->len - 1);
        if ((!strcmp(name, "ol") || !strcmp(name, "ul")) && lists > 0) --lists;
      } else if (!is_one_of(name, empty_elements) && end[-1] != '/') {
        const Styles inner = element_styles(*current, name, attributes);
        g_array_append_val(open, inner);
        if ((!strcmp(name, "ol") || !strcmp(name, "ul")) && lists < 32) {
          list_ordered[lists] = name[0] == 'o';
          list_items[lists] = 0;
          ++lists;
        }
        if (!strcmp(name, "li")) {
          start_line(&at, start_offset);
          line_due = FALSE;
          gchar* marker = lists > 0 && list_ordered[lists - 1] ? g_strdup_printf("\t%d\t", ++list_items[lists - 1])
                                                               : g_strdup("\t\xE2\x80\xA2\t");
          insert_styled(&at, marker, -1, &none);
          g_free(marker);
        }
      }
      g_free(name);
      g_free(attributes);
      p = end + 1;
      continue;
    }
    if (line_due && g_ascii_isspace(*p)) {
      ++p; /* white space between blocks */
      continue;
    }
    if (line_due) {
      start_line(&at, start_offset);
      line_due = FALSE;
    }
    if (*p == '\n' || *p == '\r') {
      ++p;
      continue;
    }
    gboolean decoded = FALSE;
    for (gsize e = 0; e < G_N_ELEMENTS(entities) && *p == '&'; ++e) {
      const gsize length = strlen(entities[e][0]);
      if (g_ascii_strncasecmp(p, entities[e][0], length) == 0) {
        insert_styled(&at, entities[e][1], -1, current);
        p += length;
        decoded = TRUE;
        break;
      }
    }
    if (decoded) continue;
    gsize run = 0;
    while (p[run] && p[run] != '<' && p[run] != '&' && p[run] != '\n' && p[run] != '\r') ++run;
    if (run == 0) run = 1;
    insert_styled(&at, p, (gssize)run, current);
    p += run;
  }
  gtk_text_buffer_place_cursor(buffer, &at);
  gtk_text_buffer_end_user_action(buffer);
  g_array_unref(open);
}

static void on_clipboard_plain(GtkClipboard* clipboard, const gchar* text, gpointer data) {
  (void)clipboard;
  (void)data;
  if (text == NULL) return;
  gtk_text_buffer_begin_user_action(buffer);
  gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
  gtk_text_buffer_insert_at_cursor(buffer, text, -1);
  gtk_text_buffer_end_user_action(buffer);
}

static void on_clipboard_html(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user) {
  (void)user;
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length <= 0) {
    gtk_clipboard_request_text(clipboard, on_clipboard_plain, NULL);
    return;
  }
  gchar* html = g_strndup((const gchar*)gtk_selection_data_get_data(data), (gsize)length);
  paste_html(html);
  g_free(html);
}

/* Ctrl+V in the rich view: copied HTML when there is some, else the copied text. */
static void paste_rich(void) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/html"), on_clipboard_html, NULL);
}

/* The drawing area's editing: its buffer takes text at the caret as one user action. */
static void insert_typed(const gchar* text) {
  gtk_text_buffer_begin_user_action(buffer);
  gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
  gtk_text_buffer_insert_at_cursor(buffer, text, -1);
  gtk_text_buffer_end_user_action(buffer);
}

static void on_clipboard_text(GtkClipboard* clipboard, const gchar* text, gpointer data) {
  (void)clipboard;
  (void)data;
  if (text) insert_typed(text);
}

static gboolean on_canvas_key(GdkEventKey* event) {
  if (event->state & GDK_CONTROL_MASK) {
    if (gdk_keyval_to_lower(event->keyval) != GDK_KEY_v) return FALSE;
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_clipboard_text, NULL);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_BackSpace) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_backspace(buffer, &at, TRUE, TRUE);
    gtk_text_buffer_end_user_action(buffer);
    return TRUE;
  }
  const gunichar c = gdk_keyval_to_unicode(event->keyval);
  if (c == 0 || g_unichar_iscntrl(c)) return FALSE;
  gchar typed[7] = {0};
  g_unichar_to_utf8(c, typed);
  insert_typed(typed);
  return TRUE;
}

/* The paste of a Ctrl+V taken late ("late"), over the selection as it stands then. */
static gboolean paste_late(gpointer data) {
  (void)data;
  gtk_text_buffer_paste_clipboard(buffer, gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), NULL, TRUE);
  return G_SOURCE_REMOVE;
}

static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  (void)data;
  if (widget == canvas && on_canvas_key(event)) return TRUE;
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_v && widget == view && late_paste_ms > 0) {
    g_timeout_add(late_paste_ms, paste_late, NULL);
    return TRUE;
  }
  if (key == GDK_KEY_z) {
    undo_last_action();
    return TRUE;
  }
  if (style_tags[BOLD] && !(event->state & GDK_SHIFT_MASK)) {
    if (key == GDK_KEY_b || key == GDK_KEY_i || key == GDK_KEY_u) {
      toggle_style(style_tags[key == GDK_KEY_b ? BOLD : key == GDK_KEY_i ? ITALIC : UNDERLINE]);
      return TRUE;
    }
    if (key == GDK_KEY_v) {
      paste_rich();
      return TRUE;
    }
  }
  return FALSE;
}

static void print_bold(void) {
  GString* out = g_string_new("BOLD");
  GtkTextIter i;
  gtk_text_buffer_get_start_iter(buffer, &i);
  gint from = -1;
  for (;;) {
    const gboolean bold = style_tags[BOLD] && !gtk_text_iter_is_end(&i) && gtk_text_iter_has_tag(&i, style_tags[BOLD]);
    const gint at = gtk_text_iter_get_offset(&i);
    if (bold && from < 0) from = at;
    if (!bold && from >= 0) {
      g_string_append_printf(out, " %d-%d", from, at);
      from = -1;
    }
    if (gtk_text_iter_is_end(&i)) break;
    gtk_text_iter_forward_char(&i);
  }
  printf("%s\n", out->str);
  fflush(stdout);
  g_string_free(out, TRUE);
}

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
  if (picture) gtk_widget_queue_draw(picture);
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
  } else if (strcmp(line, "bold") == 0) {
    print_bold();
  } else if (strncmp(line, "set", 3) == 0 && (line[3] == ' ' || line[3] == '\0')) {
    gtk_text_buffer_set_text(buffer, line[3] ? line + 4 : "", -1);
    g_ptr_array_set_size(actions, 0);
    printf("OK\n");
    fflush(stdout);
  } else if (strncmp(line, "caret ", 6) == 0) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, atoi(line + 6));
    gtk_text_buffer_place_cursor(buffer, &at);
    printf("OK\n");
    fflush(stdout);
  } else if (strncmp(line, "select ", 7) == 0) {
    GtkTextIter from, to;
    char* rest = NULL;
    const long a = strtol(line + 7, &rest, 10);
    gtk_text_buffer_get_iter_at_offset(buffer, &from, (gint)a);
    gtk_text_buffer_get_iter_at_offset(buffer, &to, (gint)strtol(rest, NULL, 10));
    gtk_text_buffer_select_range(buffer, &from, &to);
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
                        : strcmp(name, "canvas") == 0   ? canvas
                                                        : view;
    if (target == NULL) target = view;
    GdkWindow* w = gtk_widget_get_window(window);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), RevertToParent, CurrentTime);
    gtk_widget_grab_focus(target);
    printf("OK\n");
    fflush(stdout);
  } else if (strncmp(line, "title ", 6) == 0) {
    gtk_window_set_title(GTK_WINDOW(window), line + 6);
    printf("OK\n");
    fflush(stdout);
  } else if (strncmp(line, "late ", 5) == 0) {
    late_paste_ms = (guint)strtoul(line + 5, NULL, 10);
    printf("OK\n");
    fflush(stdout);
  } else if (strncmp(line, "clip ", 5) == 0) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), line + 5, -1);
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
  if (ready_sent) return G_SOURCE_REMOVE;
  GdkWindow* w = gtk_widget_get_window(window);
  /* Without a window manager nobody gives the window the input focus; it takes it itself, and
   * tries again until the focus comes: a window manager that has not mapped the window yet (on a
   * busy machine) makes the X server refuse the focus to a window not yet viewable. */
  GdkDisplay* display = gdk_window_get_display(w);
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), RevertToParent, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!picture) gtk_widget_grab_focus(view);
  return G_SOURCE_CONTINUE;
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
/* The picture: the text in black on white, wrapped to the width. */
static gboolean draw_picture(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)data;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 22");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, (gtk_widget_get_allocated_width(widget) - 40) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 20, 20);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_free(text);
  return TRUE;
}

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
  if (canvas) gtk_box_pack_start(GTK_BOX(box), canvas, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), search, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  return box;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* file = argc > 2 && strcmp(argv[1], "--file") == 0 ? argv[2] : NULL;
  const gboolean rich_file = file != NULL && g_str_has_suffix(file, ".rtf");
  const gboolean compose = argc > 1 && strcmp(argv[1], "--compose") == 0;
  const gboolean rich = rich_file || (argc > 1 && strcmp(argv[1], "--rich") == 0);
  const gboolean with_canvas = argc > 1 && strcmp(argv[1], "--canvas") == 0;
  const gboolean with_picture = argc > 1 && strcmp(argv[1], "--picture") == 0;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), compose ? "Vireth test compose window" : "Vireth test text window");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
  view = gtk_text_view_new();
  buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  if (with_canvas) {
    canvas = gtk_drawing_area_new();
    gtk_widget_set_can_focus(canvas, TRUE);
    gtk_widget_add_events(canvas, GDK_KEY_PRESS_MASK);
    g_signal_connect(canvas, "key-press-event", G_CALLBACK(on_key), NULL);
  }
  g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), NULL);
  actions = g_ptr_array_new_with_free_func((GDestroyNotify)g_ptr_array_unref);
  g_signal_connect(buffer, "begin-user-action", G_CALLBACK(on_begin_action), NULL);
  g_signal_connect(buffer, "end-user-action", G_CALLBACK(on_end_action), NULL);
  g_signal_connect(buffer, "insert-text", G_CALLBACK(on_insert), NULL);
  g_signal_connect(buffer, "delete-range", G_CALLBACK(on_delete), NULL);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), NULL);
  if (rich) {
    style_tags[BOLD] = gtk_text_buffer_create_tag(buffer, "bold", "weight", PANGO_WEIGHT_BOLD, NULL);
    style_tags[ITALIC] = gtk_text_buffer_create_tag(buffer, "italic", "style", PANGO_STYLE_ITALIC, NULL);
    style_tags[UNDERLINE] = gtk_text_buffer_create_tag(buffer, "underline", "underline", PANGO_UNDERLINE_SINGLE, NULL);
    style_tags[STRIKE] = gtk_text_buffer_create_tag(buffer, "strike", "strikethrough", TRUE, NULL);
  }
  if (with_picture) {
    picture = gtk_drawing_area_new();
    gtk_widget_set_size_request(picture, 640, 240);
    g_signal_connect(picture, "draw", G_CALLBACK(draw_picture), NULL);
    gtk_container_add(GTK_CONTAINER(window), picture);
  } else {
    gtk_container_add(GTK_CONTAINER(window), compose ? compose_box() : plain_box());
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), NULL);
  if (file != NULL) {
    gchar* name = g_path_get_basename(file);
    gtk_window_set_title(GTK_WINDOW(window), name);
    g_free(name);
    gchar* text = NULL;
    if (!rich_file && g_file_get_contents(file, &text, NULL, NULL)) gtk_text_buffer_set_text(buffer, text, -1);
    g_free(text);
  }
  gtk_widget_show_all(window);
  g_timeout_add(200, take_focus, NULL);
  if (file == NULL) {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_input, NULL);
  }
  gtk_main();
  return 0;
}
