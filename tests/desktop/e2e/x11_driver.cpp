#include "desktop/e2e/x11_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace quorvane::testing {

// Windows come and go while the tree is walked: a request about a vanished window fails
// harmlessly instead of ending the test program.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

X11Driver::X11Driver() {
  XSetErrorHandler(ignore_x_error);
  // A loaded machine may still be starting the server: a few tries before giving up.
  for (int attempt = 0; attempt < 50 && display_ == nullptr; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

X11Driver::~X11Driver() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::string X11Driver::window_title(unsigned long window) {
  const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display_, window, net_wm_name, 0, 1024, False, utf8, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

unsigned long X11Driver::find_window(unsigned long parent, const std::string& title_prefix) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    if (window_title(children[i]).rfind(title_prefix, 0) == 0) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
    }
    if (found == 0) found = find_window(children[i], title_prefix);
  }
  if (children != nullptr) XFree(children);
  return found;
}

unsigned long X11Driver::wait_for_window(const std::string& title_prefix) {
  const auto start = std::chrono::steady_clock::now();
  while (before_deadline(start)) {
    if (const unsigned long w = find_window(DefaultRootWindow(display_), title_prefix)) return w;
    std::this_thread::sleep_for(kPollInterval);
  }
  return 0;
}

bool X11Driver::screenshot(unsigned long window, const std::filesystem::path& png) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes,
                            ZPixmap);
  if (image == nullptr) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      guchar* out = pixels + y * stride + x * 3;
      out[0] = static_cast<guchar>((p & image->red_mask) >> 16);
      out[1] = static_cast<guchar>((p & image->green_mask) >> 8);
      out[2] = static_cast<guchar>(p & image->blue_mask);
    }
  }
  XDestroyImage(image);
  std::filesystem::create_directories(png.parent_path());
  const gboolean saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

bool X11Driver::request_close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
  return sent != 0;
}

}  // namespace quorvane::testing
