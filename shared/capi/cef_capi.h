// The browser engine's C API (API version 15600, Linux x86-64): the structures, enums and
// function types that the host and our own engines use, declared from measured layout facts.
// Slots nobody calls still hold their place as untyped pointers so that every size and every
// used offset matches the engine's; the static_asserts at the end pin them. This header is the
// whole contract between the host and an engine library: both sides include it and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Goes together with the layouts below: the sizes and offsets pinned at the end hold for this
// version, so the number and the structures have to change together. An engine learns the version
// its caller wants from the first call of cef_api_hash_fn.
inline constexpr int kCefApiVersion = 15600;

// ---- Strings ---------------------------------------------------------------------------------

typedef char16_t cef_char_t;

// length counts char16_t units, neither bytes nor characters, so U+1F600 has length 2. dtor frees
// str with the allocator that made it, which matters because host and engine are separate
// libraries. A null dtor marks borrowed text, which must stay alive as long as the struct is used.
typedef struct _cef_string_utf16_t {
  char16_t* str;
  size_t length;
  void (*dtor)(char16_t* str);
} cef_string_utf16_t;

// Same shape as the UTF-16 string, but length counts bytes: U+20AC has length 3 here and 1 there.
typedef struct _cef_string_utf8_t {
  char* str;
  size_t length;
  void (*dtor)(char* str);
} cef_string_utf8_t;

typedef cef_string_utf16_t cef_string_t;
// A userfree string passes to its receiver, who has to free the struct as well as the text;
// clearing it frees the text alone.
typedef cef_string_utf16_t* cef_string_userfree_utf16_t;
typedef cef_string_utf16_t* cef_string_userfree_t;
// Lists and maps stay incomplete types, so code on this side can pass the pointers on but not look
// inside.
typedef struct _cef_string_list_t* cef_string_list_t;
typedef struct _cef_string_map_t* cef_string_map_t;

// ---- Plain values ----------------------------------------------------------------------------

typedef uint32_t cef_color_t;
// unsigned long takes 8 bytes on Linux x86-64. cef_window_info_t depends on that: parent_window
// spans offsets 48 to 56.
typedef unsigned long cef_window_handle_t;
typedef unsigned long cef_cursor_handle_t;

// cef_execute_process and cef_initialize both take this. Four bytes of padding after argc put argv
// at 8 and bring the size to 16.
typedef struct _cef_main_args_t {
  int argc;
  char** argv;
} cef_main_args_t;

// An origin with an extent, not two corners: x = 10 with width = 5 covers columns 10 to 14.
typedef struct _cef_rect_t {
  int x;
  int y;
  int width;
  int height;
} cef_rect_t;

typedef struct _cef_point_t {
  int x;
  int y;
} cef_point_t;

typedef struct _cef_size_t {
  int width;
  int height;
} cef_size_t;

typedef struct _cef_range_t {
  uint32_t from;
  uint32_t to;
} cef_range_t;

typedef enum {
  CEF_RUNTIME_STYLE_DEFAULT = 0,
  CEF_RUNTIME_STYLE_CHROME = 1,
  CEF_RUNTIME_STYLE_ALLOY = 2,
} cef_runtime_style_t;

// From VERBOSE to FATAL the numbers rise with severity, so they can be compared. DEFAULT is no
// level but leaves the choice to the engine, and DISABLE lies above them. DEBUG equals VERBOSE, so
// one switch cannot have a case for both.
typedef enum {
  LOGSEVERITY_DEFAULT = 0,
  LOGSEVERITY_VERBOSE = 1,
  LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
  LOGSEVERITY_INFO = 2,
  LOGSEVERITY_WARNING = 3,
  LOGSEVERITY_ERROR = 4,
  LOGSEVERITY_FATAL = 5,
  LOGSEVERITY_DISABLE = 99,
} cef_log_severity_t;

// From 2 upwards the values are single bits to combine: process id and time stamp give 2 | 8 = 10.
// NONE has a bit of its own, so a zeroed field means the default items, not an empty prefix.
typedef enum {
  LOG_ITEMS_DEFAULT = 0,
  LOG_ITEMS_NONE = 1,
  LOG_ITEMS_FLAG_PROCESS_ID = 2,
  LOG_ITEMS_FLAG_THREAD_ID = 4,
  LOG_ITEMS_FLAG_TIME_STAMP = 8,
  LOG_ITEMS_FLAG_TICK_COUNT = 16,
} cef_log_items_t;

// on_paint must look at this before it uses its width and height: a PET_POPUP buffer covers only
// the popup's rectangle, as last given to on_popup_size, not the view.
typedef enum {
  PET_VIEW = 0,
  PET_POPUP = 1,
} cef_paint_element_type_t;

// Three states, so that a zeroed setting leaves the decision to the engine. Turning a feature off
// takes STATE_DISABLED (2), not 0.
typedef enum {
  STATE_DEFAULT = 0,
  STATE_ENABLED = 1,
  STATE_DISABLED = 2,
} cef_state_t;

typedef enum {
  PID_BROWSER = 0,
  PID_RENDERER = 1,
} cef_process_id_t;

// No value stands for a normal exit: 0 is an abnormal termination too, so it must not be read as
// success.
typedef enum {
  TS_ABNORMAL_TERMINATION = 0,
  TS_PROCESS_WAS_KILLED = 1,
  TS_PROCESS_CRASHED = 2,
  TS_PROCESS_OOM = 3,
  TS_LAUNCH_FAILED = 4,
  TS_INTEGRITY_FAILURE = 5,
} cef_termination_status_t;

// Enums whose values the program never names; only their 4-byte size matters.
typedef int cef_horizontal_alignment_t;
typedef int cef_drag_operations_mask_t;
typedef int cef_text_input_mode_t;
typedef int cef_cursor_type_t;

// ---- Settings structures -----------------------------------------------------------------------

typedef struct _cef_settings_t {
  // Has to hold sizeof(cef_settings_t), 496, before the call: the engine goes by it to tell which
  // layout it was given. Start from a zeroed struct, because zero or an empty string selects the
  // default for a field.
  size_t size;
  int no_sandbox;
  cef_string_t browser_subprocess_path;
  cef_string_t framework_dir_path;
  cef_string_t main_bundle_path;
  // Nonzero makes the engine run its loop on a thread of its own, and cef_do_message_loop_work
  // must then not be called.
  int multi_threaded_message_loop;
  int external_message_pump;
  // Windowless browsers need this at start-up as well as the field of the same name in
  // cef_window_info_t, which is set for each browser.
  int windowless_rendering_enabled;
  int command_line_args_disabled;
  // When both are set, this has to be root_cache_path itself or a directory below it.
  cef_string_t cache_path;
  cef_string_t root_cache_path;
  int persist_session_cookies;
  cef_string_t user_agent;
  cef_string_t user_agent_product;
  cef_string_t locale;
  cef_string_t log_file;
  cef_log_severity_t log_severity;
  cef_log_items_t log_items;
  cef_string_t javascript_flags;
  cef_string_t resources_dir_path;
  cef_string_t locales_dir_path;
  int remote_debugging_port;
  int uncaught_exception_stack_size;
  cef_color_t background_color;
  cef_string_t accept_language_list;
  cef_string_t cookieable_schemes_list;
  int cookieable_schemes_exclude_defaults;
  cef_string_t chrome_policy_id;
  int chrome_app_icon_id;
  int disable_signal_handlers;
  // Ends at 444, where the reserved bytes begin: 444 + 52 = 496. A member added here must take its
  // bytes from reserved, or the size check fails.
  int use_views_default_popup;
  // Members that API versions after the last measured one append; kept zero.
  unsigned char reserved[52];
} cef_settings_t;

// Read when a browser is created. The last field ends at 260, and 4 bytes of tail padding bring
// the size to 264, a multiple of the 8-byte alignment that size and the strings need.
typedef struct _cef_browser_settings_t {
  size_t size;
  // An upper limit in frames per second for the paints of a windowless browser, not a promised
  // rate.
  int windowless_frame_rate;
  cef_string_t standard_font_family;
  cef_string_t fixed_font_family;
  cef_string_t serif_font_family;
  cef_string_t sans_serif_font_family;
  cef_string_t cursive_font_family;
  cef_string_t fantasy_font_family;
  int default_font_size;
  int default_fixed_font_size;
  int minimum_font_size;
  int minimum_logical_font_size;
  cef_string_t default_encoding;
  // Twelve 4-byte states run from here to webgl, from 200 to 248, where background_color follows.
  cef_state_t remote_fonts;
  cef_state_t javascript;
  cef_state_t javascript_close_windows;
  cef_state_t javascript_access_clipboard;
  cef_state_t javascript_dom_paste;
  cef_state_t image_loading;
  cef_state_t image_shrink_standalone_to_fit;
  cef_state_t text_area_resize;
  cef_state_t tab_to_links;
  cef_state_t local_storage;
  // Has to keep its place: without it webgl would move from 244 to 240, and the engine would read
  // the wrong setting.
  cef_state_t databases_deprecated;
  cef_state_t webgl;
  cef_color_t background_color;
  cef_state_t chrome_status_bubble;
  cef_state_t chrome_zoom_bubble;
} cef_browser_settings_t;

// windowless_rendering_enabled chooses between a native window and painting into the client's
// render handler, which must then exist. Four bytes of padding after external_begin_frame_enabled
// put window at 72.
typedef struct _cef_window_info_t {
  size_t size;
  cef_string_t window_name;
  cef_rect_t bounds;
  cef_window_handle_t parent_window;
  int windowless_rendering_enabled;
  // With this set, frames arrive through on_accelerated_paint instead of on_paint, so a host that
  // reads pixels from memory leaves it 0.
  int shared_texture_enabled;
  int external_begin_frame_enabled;
  cef_window_handle_t window;
  cef_runtime_style_t runtime_style;
} cef_window_info_t;

// Filled in by get_screen_info. The rectangles are in view units, while device_scale_factor sets
// the size of the buffer: a view of 400 x 300 at factor 2 is painted as 800 x 600.
typedef struct _cef_screen_info_t {
  size_t size;
  float device_scale_factor;
  int depth;
  int depth_per_component;
  int is_monochrome;
  cef_rect_t rect;
  cef_rect_t available_rect;
} cef_screen_info_t;

// ---- Reference-counted objects ------------------------------------------------------------------

typedef struct _cef_base_ref_counted_t {
  // The size of the whole object that starts with this header, not of the header: a cef_app_t
  // carries 80, not 40. The receiver judges by it which slots exist, and qv_render_handler_t makes
  // use of that to announce its extra one.
  size_t size;
  // Object arguments other than self arrive with a reference that the receiver must release, and a
  // returned object carries one for the caller. A missed release leaks the object, an extra one
  // frees it under its other users. Calls can come from several threads, so an implementation has
  // to count atomically.
  void (*add_ref)(struct _cef_base_ref_counted_t* self);
  // Nonzero says that this call dropped the last reference; self must not be used afterwards.
  int (*release)(struct _cef_base_ref_counted_t* self);
  int (*has_one_ref)(struct _cef_base_ref_counted_t* self);
  int (*has_at_least_one_ref)(struct _cef_base_ref_counted_t* self);
} cef_base_ref_counted_t;

// These names let the structures below refer to one another before they are defined. Drag data,
// dictionary values and request contexts get no definition in this header, so they can only be
// handled as pointers.
struct _cef_app_t;
struct _cef_browser_t;
struct _cef_browser_host_t;
struct _cef_client_t;
struct _cef_command_line_t;
struct _cef_display_handler_t;
struct _cef_frame_t;
struct _cef_process_message_t;
struct _cef_render_handler_t;
struct _cef_drag_data_t;
struct _cef_dictionary_value_t;
struct _cef_request_context_t;

// The fourteen untyped slots before append_switch put it at 40 + 14 * 8 = 152. To call one of
// them, give that slot its real function type where it stands; its position must not change.
typedef struct _cef_command_line_t {
  cef_base_ref_counted_t base;
  void* is_valid;
  void* is_read_only;
  void* copy;
  void* init_from_argv;
  void* init_from_string;
  void* reset;
  void* get_argv;
  void* get_command_line_string;
  void* get_program;
  void* set_program;
  void* has_switches;
  void* has_switch;
  void* get_switch_value;
  void* get_switches;
  void (*append_switch)(struct _cef_command_line_t* self, const cef_string_t* name);
  void (*append_switch_with_value)(struct _cef_command_line_t* self, const cef_string_t* name,
                                   const cef_string_t* value);
  void* has_arguments;
  void* get_arguments;
  void* append_argument;
  void* prepend_wrapper;
  void* remove_switch;
} cef_command_line_t;

// The same kind of object goes to cef_execute_process and cef_initialize. A null slot, or a getter
// that returns null, leaves the engine its default behaviour.
typedef struct _cef_app_t {
  cef_base_ref_counted_t base;
  // The place to append switches, since it runs before the engine acts on its command line.
  // command_line must not be kept after the call returns.
  void (*on_before_command_line_processing)(struct _cef_app_t* self,
                                            const cef_string_t* process_type,
                                            cef_command_line_t* command_line);
  void (*on_register_custom_schemes)(struct _cef_app_t* self, void* registrar);
  void* (*get_resource_bundle_handler)(struct _cef_app_t* self);
  void* (*get_browser_process_handler)(struct _cef_app_t* self);
  void* (*get_render_process_handler)(struct _cef_app_t* self);
} cef_app_t;

// All slots after the base are untyped, so with these declarations a received message can only be
// reference-counted, not read.
typedef struct _cef_process_message_t {
  cef_base_ref_counted_t base;
  void* is_valid;
  void* is_read_only;
  void* copy;
  void* get_name;
  void* get_argument_list;
  void* get_shared_memory_region;
} cef_process_message_t;

typedef struct _cef_frame_t {
  cef_base_ref_counted_t base;
  void* is_valid;
  void* undo;
  void* redo;
  void* cut;
  void* copy;
  void* paste;
  void* paste_and_match_style;
  void* del;
  void* select_all;
  void* view_source;
  void* get_source;
  void* get_text;
  void* load_request;
  void* load_url;
  // Hands back no result. script_url and start_line only tell the engine which source to name when
  // it reports an error in the code.
  void (*execute_java_script)(struct _cef_frame_t* self, const cef_string_t* code,
                              const cef_string_t* script_url, int start_line);
  void* is_main;
  void* is_focused;
  void* get_name;
  void* get_identifier;
  void* get_parent;
  void* get_url;
  void* get_browser;
  void* get_v8_context;
  void* visit_dom;
  void* create_urlrequest;
  void* send_process_message;
} cef_frame_t;

typedef struct _cef_browser_t {
  cef_base_ref_counted_t base;
  void* is_valid;
  // Gives the caller a reference, as get_main_frame does. Release it after use, or the object
  // cannot be destroyed.
  struct _cef_browser_host_t* (*get_host)(struct _cef_browser_t* self);
  void* can_go_back;
  void* go_back;
  void* can_go_forward;
  void* go_forward;
  int (*is_loading)(struct _cef_browser_t* self);
  void* reload;
  void* reload_ignore_cache;
  void* stop_load;
  void* get_identifier;
  void* is_same;
  void* is_popup;
  void* has_document;
  cef_frame_t* (*get_main_frame)(struct _cef_browser_t* self);
  void* get_focused_frame;
  void* get_frame_by_identifier;
  void* get_frame_by_name;
  void* get_frame_count;
  void* get_frame_identifiers;
  void* get_frame_names;
} cef_browser_t;

typedef struct _cef_browser_host_t {
  cef_base_ref_counted_t base;
  cef_browser_t* (*get_browser)(struct _cef_browser_host_t* self);
  // With force_close 0 the page's unload handler may still ask the user and the close can be
  // cancelled; a nonzero value closes without asking.
  void (*close_browser)(struct _cef_browser_host_t* self, int force_close);
  // try_close_browser ... notify_screen_info_changed's neighbours: never called.
  void* unused_slots_a[32];
  // The 32 slots above put this at 56 + 32 * 8 = 312. While hidden is nonzero a windowless browser
  // stops painting; a call with 0 starts it again.
  void (*was_hidden)(struct _cef_browser_host_t* self, int hidden);
  // notify_screen_info_changed ... get_runtime_style: never called.
  void* unused_slots_b[33];
} cef_browser_host_t;

// The engine calls these for a windowless browser: it asks for the geometry first and then
// delivers pixels to match. A new size given by get_view_rect therefore shows up in later paints,
// not in one already under way.
typedef struct _cef_render_handler_t {
  cef_base_ref_counted_t base;
  void* (*get_accessibility_handler)(struct _cef_render_handler_t* self);
  int (*get_root_screen_rect)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                              cef_rect_t* rect);
  // Has no return value to report failure, so rect must always be filled in, with a width and
  // height of at least 1.
  void (*get_view_rect)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                        cef_rect_t* rect);
  // Returns nonzero once screen_x and screen_y are filled in; 0 tells the engine that there is no
  // answer.
  int (*get_screen_point)(struct _cef_render_handler_t* self, cef_browser_t* browser, int view_x,
                          int view_y, int* screen_x, int* screen_y);
  int (*get_screen_info)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                         cef_screen_info_t* screen_info);
  // A popup is announced here with show 1, placed by on_popup_size and then painted as PET_POPUP.
  // After show 0 the host has to put back the view pixels that it covered.
  void (*on_popup_show)(struct _cef_render_handler_t* self, cef_browser_t* browser, int show);
  void (*on_popup_size)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                        const cef_rect_t* rect);
  // buffer holds width * height * 4 bytes in BGRA order, top row first: 800 x 600 takes 1,920,000
  // bytes. It belongs to the engine and is valid only during the call, so whatever is needed later
  // must be copied; on_lent_paint exists to avoid that copy.
  void (*on_paint)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                   cef_paint_element_type_t type, size_t dirty_rects_count,
                   const cef_rect_t* dirty_rects, const void* buffer, int width, int height);
  void (*on_accelerated_paint)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                               cef_paint_element_type_t type, size_t dirty_rects_count,
                               const cef_rect_t* dirty_rects, const void* info);
  void (*get_touch_handle_size)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                                cef_horizontal_alignment_t orientation, cef_size_t* size);
  void (*on_touch_handle_state_changed)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                                        const void* state);
  // Returning 0 refuses the drag; nonzero means that the host carries it out and reports its
  // progress and end to the browser host.
  int (*start_dragging)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                        struct _cef_drag_data_t* drag_data, cef_drag_operations_mask_t allowed_ops,
                        int x, int y);
  void (*update_drag_cursor)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                             cef_drag_operations_mask_t operation);
  void (*on_scroll_offset_changed)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                                   double x, double y);
  void (*on_ime_composition_range_changed)(struct _cef_render_handler_t* self,
                                           cef_browser_t* browser,
                                           const cef_range_t* selected_range,
                                           size_t character_bounds_count,
                                           const cef_rect_t* character_bounds);
  void (*on_text_selection_changed)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                                    const cef_string_t* selected_text,
                                    const cef_range_t* selected_range);
  void (*on_virtual_keyboard_requested)(struct _cef_render_handler_t* self, cef_browser_t* browser,
                                        cef_text_input_mode_t input_mode);
} cef_render_handler_t;

// Our engines' own export beside the C API: why the last cef_initialize gave 0, as UTF-8 text
// owned by the engine (valid until the next cef_initialize), or null when it did not fail or
// cannot say. An engine without it (the engine's own library) is simply not asked.
typedef const char* (*qv_start_failure_fn)(void);

// ---- Lent paints (ours, not the engine's) ----------------------------------------------------
// A paint whose pixels the engine lends past the call, so that the host writes them out without
// a copy of its own. A render handler whose base.size is at least sizeof(qv_render_handler_t)
// takes them; an engine that finds a smaller one (any other embedder) calls on_paint as usual.
// The pixels stay valid and unchanged until the host calls loan->give_back(loan): exactly once,
// on the thread that runs the engine's message loop, never inside a pump, and possibly after
// cef_shutdown. So a loan owns what it lends, and gives it back to an engine that may be gone.
typedef struct _qv_buffer_loan_t {
  // self is all that the engine gets back, so it must be able to find the pixels from it, for
  // instance by making this struct the first member of a larger one.
  void (*give_back)(struct _qv_buffer_loan_t* self);
} qv_buffer_loan_t;

// cef has to stay first: a pointer to this struct then also serves as the cef_render_handler_t*
// that get_render_handler returns. Its base.size must be 184, the size of this struct; with 176 an
// engine falls back to on_paint.
typedef struct _qv_render_handler_t {
  cef_render_handler_t cef;
  // A paint of the view (element type PET_VIEW, the whole view dirty) with lent pixels.
  void (*on_lent_paint)(struct _qv_render_handler_t* self, cef_browser_t* browser,
                        const void* buffer, int width, int height, qv_buffer_loan_t* loan);
} qv_render_handler_t;

// Reports what surrounds the page rather than its pixels. The strings are lent for the call, so a
// title or address that is needed later has to be copied.
typedef struct _cef_display_handler_t {
  cef_base_ref_counted_t base;
  void (*on_address_change)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                            cef_frame_t* frame, const cef_string_t* url);
  void (*on_title_change)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                          const cef_string_t* title);
  void (*on_favicon_urlchange)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                               cef_string_list_t icon_urls);
  void (*on_fullscreen_mode_change)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                                    int fullscreen);
  int (*on_tooltip)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                    cef_string_t* text);
  void (*on_status_message)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                            const cef_string_t* value);
  // A nonzero return keeps the message out of the engine's own log.
  int (*on_console_message)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                            cef_log_severity_t level, const cef_string_t* message,
                            const cef_string_t* source, int line);
  int (*on_auto_resize)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                        const cef_size_t* new_size);
  void (*on_loading_progress_change)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                                     double progress);
  // Nonzero says that the host has dealt with the cursor itself; 0 leaves it to the engine.
  int (*on_cursor_change)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                          cef_cursor_handle_t cursor, cef_cursor_type_t type,
                          const void* custom_cursor_info);
  void (*on_media_access_change)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                                 int has_video_access, int has_audio_access);
  int (*on_contents_bounds_change)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                                   const cef_rect_t* new_bounds);
  int (*get_root_window_screen_rect)(struct _cef_display_handler_t* self, cef_browser_t* browser,
                                     cef_rect_t* rect);
} cef_display_handler_t;

// Handed to the request handler with a renderer that stopped answering: wait on (the engine
// says when it answers again) or end it (its termination is then reported).
typedef struct _cef_unresponsive_process_callback_t {
  cef_base_ref_counted_t base;
  void (*wait)(struct _cef_unresponsive_process_callback_t* self);
  void (*terminate)(struct _cef_unresponsive_process_callback_t* self);
} cef_unresponsive_process_callback_t;

// The six unused slots put on_render_view_ready at 40 + 6 * 8 = 88. They have to be null, as the
// engine would call through any other value.
typedef struct _cef_request_handler_t {
  cef_base_ref_counted_t base;
  // on_before_browse ... on_select_client_certificate: never set.
  void* unused_slots[6];
  void (*on_render_view_ready)(struct _cef_request_handler_t* self, cef_browser_t* browser);
  // Nonzero means that the host decides through callback, at once or later, and keeps its
  // reference until then. With 0 the engine handles the hang in its default way.
  int (*on_render_process_unresponsive)(struct _cef_request_handler_t* self, cef_browser_t* browser,
                                        cef_unresponsive_process_callback_t* callback);
  void (*on_render_process_responsive)(struct _cef_request_handler_t* self, cef_browser_t* browser);
  void (*on_render_process_terminated)(struct _cef_request_handler_t* self, cef_browser_t* browser,
                                       cef_termination_status_t status, int error_code,
                                       const cef_string_t* error_string);
  void (*on_document_available_in_main_frame)(struct _cef_request_handler_t* self,
                                              cef_browser_t* browser);
} cef_request_handler_t;

// The engine comes here for the handlers of a browser. A getter has to add a reference to what it
// returns, because the engine releases it; null means that there is no such handler.
typedef struct _cef_client_t {
  cef_base_ref_counted_t base;
  void* (*get_audio_handler)(struct _cef_client_t* self);
  void* (*get_command_handler)(struct _cef_client_t* self);
  void* (*get_context_menu_handler)(struct _cef_client_t* self);
  void* (*get_dialog_handler)(struct _cef_client_t* self);
  cef_display_handler_t* (*get_display_handler)(struct _cef_client_t* self);
  void* (*get_download_handler)(struct _cef_client_t* self);
  void* (*get_drag_handler)(struct _cef_client_t* self);
  void* (*get_find_handler)(struct _cef_client_t* self);
  void* (*get_focus_handler)(struct _cef_client_t* self);
  void* (*get_frame_handler)(struct _cef_client_t* self);
  void* (*get_permission_handler)(struct _cef_client_t* self);
  void* (*get_jsdialog_handler)(struct _cef_client_t* self);
  void* (*get_keyboard_handler)(struct _cef_client_t* self);
  void* (*get_life_span_handler)(struct _cef_client_t* self);
  void* (*get_load_handler)(struct _cef_client_t* self);
  void* (*get_print_handler)(struct _cef_client_t* self);
  cef_render_handler_t* (*get_render_handler)(struct _cef_client_t* self);
  cef_request_handler_t* (*get_request_handler)(struct _cef_client_t* self);
  // Nonzero marks the message as handled. browser, frame and message each bring a reference to
  // release, whatever the result.
  int (*on_process_message_received)(struct _cef_client_t* self, cef_browser_t* browser,
                                     cef_frame_t* frame, cef_process_id_t source_process,
                                     cef_process_message_t* message);
} cef_client_t;

// ---- Global functions, as an engine library exports them
// ------------------------------------------

typedef const char* (*cef_api_hash_fn)(int version, int entry);
// Returns -1 at once in the main process, which then goes on to cef_initialize. In a child process
// it returns only when the child's work is done, with an exit code of 0 or more that the program
// should exit with.
typedef int (*cef_execute_process_fn)(const cef_main_args_t* args, cef_app_t* application,
                                      void* windows_sandbox_info);
// Must succeed, with a nonzero result, before a browser is created. The thread that calls it
// becomes the one for pumping and shutdown, unless the engine runs its own loop.
typedef int (*cef_initialize_fn)(const cef_main_args_t* args, const cef_settings_t* settings,
                                 cef_app_t* application, void* windows_sandbox_info);
// Call it on the thread that called cef_initialize, after the browsers are closed and their
// references released.
typedef void (*cef_shutdown_fn)(void);
// Does one round of pending work and returns, so the host has to call it again and again. It must
// not be called from within one of the engine's callbacks.
typedef void (*cef_do_message_loop_work_fn)(void);
// Returns null on failure, otherwise a browser with a reference for the caller. The reference to
// client passes to the engine, so a host that goes on using the client needs one of its own.
typedef cef_browser_t* (*cef_browser_host_create_browser_sync_fn)(
    const cef_window_info_t* window_info, cef_client_t* client, const cef_string_t* url,
    const cef_browser_settings_t* settings, struct _cef_dictionary_value_t* extra_info,
    struct _cef_request_context_t* request_context);
// src_len counts units of src: bytes here, char16_t in the reverse function. The result is
// allocated by the engine and goes back through the matching clear function.
typedef int (*cef_string_utf8_to_utf16_fn)(const char* src, size_t src_len,
                                           cef_string_utf16_t* output);
typedef int (*cef_string_utf16_to_utf8_fn)(const char16_t* src, size_t src_len,
                                           cef_string_utf8_t* output);
// Frees the text through its dtor and zeroes the fields, but leaves the struct itself to its
// owner.
typedef void (*cef_string_utf16_clear_fn)(cef_string_utf16_t* str);
typedef void (*cef_string_utf8_clear_fn)(cef_string_utf8_t* str);

}  // extern "C"

// ---- Layout checks ------------------------------------------------------------------------------

static_assert(sizeof(cef_string_t) == 24);
// A wrong layout stops the build here; at run time it would make one side read a wrong field or
// jump through a wrong slot.
static_assert(sizeof(cef_main_args_t) == 16 && offsetof(cef_main_args_t, argv) == 8);
static_assert(sizeof(cef_rect_t) == 16);
static_assert(sizeof(cef_screen_info_t) == 56);
static_assert(sizeof(cef_base_ref_counted_t) == 40);

// The size alone would not be enough: two strings that changed places would still give 496. Hence
// the offsets that follow, which also catch a change in padding.
static_assert(sizeof(cef_settings_t) == 496);
static_assert(offsetof(cef_settings_t, no_sandbox) == 8);
static_assert(offsetof(cef_settings_t, browser_subprocess_path) == 16);
static_assert(offsetof(cef_settings_t, framework_dir_path) == 40);
static_assert(offsetof(cef_settings_t, main_bundle_path) == 64);
static_assert(offsetof(cef_settings_t, multi_threaded_message_loop) == 88);
static_assert(offsetof(cef_settings_t, external_message_pump) == 92);
static_assert(offsetof(cef_settings_t, windowless_rendering_enabled) == 96);
static_assert(offsetof(cef_settings_t, command_line_args_disabled) == 100);
static_assert(offsetof(cef_settings_t, cache_path) == 104);
static_assert(offsetof(cef_settings_t, root_cache_path) == 128);
static_assert(offsetof(cef_settings_t, persist_session_cookies) == 152);
static_assert(offsetof(cef_settings_t, log_file) == 232);
static_assert(offsetof(cef_settings_t, log_severity) == 256);
static_assert(offsetof(cef_settings_t, log_items) == 260);
static_assert(offsetof(cef_settings_t, remote_debugging_port) == 336);
static_assert(offsetof(cef_settings_t, background_color) == 344);
static_assert(offsetof(cef_settings_t, use_views_default_popup) == 440);
static_assert(offsetof(cef_settings_t, reserved) == 444);

static_assert(sizeof(cef_browser_settings_t) == 264);
static_assert(offsetof(cef_browser_settings_t, windowless_frame_rate) == 8);
static_assert(offsetof(cef_browser_settings_t, default_encoding) == 176);
static_assert(offsetof(cef_browser_settings_t, remote_fonts) == 200);
static_assert(offsetof(cef_browser_settings_t, background_color) == 248);
static_assert(offsetof(cef_browser_settings_t, chrome_zoom_bubble) == 256);

static_assert(sizeof(cef_window_info_t) == 88);
static_assert(offsetof(cef_window_info_t, window_name) == 8);
static_assert(offsetof(cef_window_info_t, bounds) == 32);
static_assert(offsetof(cef_window_info_t, parent_window) == 48);
static_assert(offsetof(cef_window_info_t, windowless_rendering_enabled) == 56);
static_assert(offsetof(cef_window_info_t, shared_texture_enabled) == 60);
static_assert(offsetof(cef_window_info_t, external_begin_frame_enabled) == 64);
static_assert(offsetof(cef_window_info_t, window) == 72);
static_assert(offsetof(cef_window_info_t, runtime_style) == 80);

// 40 bytes of base and five slots of 8.
static_assert(sizeof(cef_app_t) == 80);
static_assert(offsetof(cef_app_t, on_before_command_line_processing) == 40);
static_assert(offsetof(cef_app_t, get_render_process_handler) == 72);

// 40 + 19 * 8 = 192, so a getter left out of the list shows here even if the offsets before it
// still match.
static_assert(sizeof(cef_client_t) == 192);
static_assert(offsetof(cef_client_t, get_display_handler) == 72);
static_assert(offsetof(cef_client_t, get_render_handler) == 168);
static_assert(offsetof(cef_client_t, get_request_handler) == 176);
static_assert(offsetof(cef_client_t, on_process_message_received) == 184);

static_assert(sizeof(cef_request_handler_t) == 128);
static_assert(offsetof(cef_request_handler_t, on_render_process_unresponsive) == 96);
static_assert(offsetof(cef_request_handler_t, on_render_process_responsive) == 104);
static_assert(sizeof(cef_unresponsive_process_callback_t) == 56);
static_assert(offsetof(cef_unresponsive_process_callback_t, wait) == 40);
static_assert(offsetof(cef_unresponsive_process_callback_t, terminate) == 48);
static_assert(offsetof(cef_request_handler_t, on_render_view_ready) == 88);
static_assert(offsetof(cef_request_handler_t, on_render_process_terminated) == 112);
static_assert(offsetof(cef_request_handler_t, on_document_available_in_main_frame) == 120);
static_assert(sizeof(cef_termination_status_t) == 4);

static_assert(sizeof(cef_render_handler_t) == 176);
// Shows that the extra slot starts just where the plain handler ends, at 176, so an engine that
// knows only the plain handler never reaches it.
static_assert(offsetof(qv_render_handler_t, on_lent_paint) == sizeof(cef_render_handler_t));
static_assert(offsetof(cef_render_handler_t, get_view_rect) == 56);
static_assert(offsetof(cef_render_handler_t, get_screen_info) == 72);
static_assert(offsetof(cef_render_handler_t, on_paint) == 96);
static_assert(offsetof(cef_render_handler_t, start_dragging) == 128);
static_assert(offsetof(cef_render_handler_t, on_virtual_keyboard_requested) == 168);

static_assert(sizeof(cef_display_handler_t) == 144);
static_assert(offsetof(cef_display_handler_t, on_console_message) == 88);
static_assert(offsetof(cef_display_handler_t, get_root_window_screen_rect) == 136);

static_assert(sizeof(cef_command_line_t) == 208);
static_assert(offsetof(cef_command_line_t, append_switch) == 152);
static_assert(offsetof(cef_command_line_t, append_switch_with_value) == 160);

static_assert(sizeof(cef_browser_t) == 208);
static_assert(offsetof(cef_browser_t, get_host) == 48);
static_assert(offsetof(cef_browser_t, is_loading) == 88);
static_assert(offsetof(cef_browser_t, get_main_frame) == 152);

static_assert(sizeof(cef_frame_t) == 248);
static_assert(offsetof(cef_frame_t, execute_java_script) == 152);

// 320 + 33 * 8 = 584. Together with was_hidden at 312 this pins the lengths of both unused arrays;
// a slot given a type of its own must shorten its array by one.
static_assert(sizeof(cef_browser_host_t) == 584);
static_assert(offsetof(cef_browser_host_t, get_browser) == 40);
static_assert(offsetof(cef_browser_host_t, close_browser) == 48);
static_assert(offsetof(cef_browser_host_t, was_hidden) == 312);

static_assert(sizeof(cef_process_message_t) == 88);
