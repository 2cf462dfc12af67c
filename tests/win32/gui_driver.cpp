// Drives the tool's windows from outside, as a person would: finds them, reads their
// captions, texts, rectangles and states, clicks, types and closes them. Each argument
// is one step; every wait is bounded. What it sees goes to standard output, one line per
// observation; a step that cannot be done ends the run with exit code 1.
//
//   wait=CLASS[:SECONDS[:SETTLE]]  a visible top-level window of that class ("#32770": a
//                              box), then SETTLE ms (200) for it to finish drawing
//   gone=CLASS[:SECONDS]       no visible window of that class is left
//   dump=CLASS                 the window and every control inside it
//   click=CLASS:ID[:X:Y]       a left click on the control (at X,Y within it; else its middle)
//   dclick=CLASS:ID:X:Y        a double click on the control at X,Y within it: the press,
//                              release, second press and release the system gives a
//                              window whose class takes double clicks
//   hover=CLASS:ID:X:Y         the pointer moved onto the control at X,Y within it and left
//                              to rest there
//   key=CLASS:VK               a key press on the control that has the keyboard focus
//   type=CLASS:VK              a key typed on the keyboard while the window is in front
//                              (it reaches whichever window has the focus when the tool
//                              next takes its input)
//   alt=CLASS:LETTER           Alt with a letter (a button's accelerator)
//   close=CLASS                the window's close box
//   shown=CLASS:ID[:SECONDS]   the control shows
//   watch=CLASS:SECONDS:UNTIL[:SHOT]  the controls' states as they change, until a window
//                              of class UNTIL shows or CLASS hides; with SHOT, a
//                              screenshot of the window once a gauge is under way
//   shot=CLASS:NAME[:CLASS2]   a screenshot of the window (with CLASS2: of both windows),
//                              taken by the test from the X side: NAME.want in SHOTDIR
//                              holds the rectangle; the test removes it when the picture
//                              is taken
//   wrap=CLASS:ID              the lines of a multi-line edit as the edit wraps them, and
//                              for each line the wrap ended where the rest of the text
//                              would have reached on it, placed by the edit in its own
//                              font, against the right of its formatting rectangle
//                              (and that rectangle against the edit's client width)
//   text=CLASS:ID:TEXT[:SECONDS]  the control's text holds TEXT (bounded wait)
//   sleep=MS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : s) {
    if (c == by) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

std::string ClassOf(HWND hwnd);

// The tool's own controls keep their text where any process reads it without asking them
// (they are read while the tool pumps no messages); the system's controls are asked.
std::string Text(HWND hwnd) {
  if (ClassOf(hwnd).rfind("Downloader", 0) == 0) {
    char text[4096] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
  }
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
    return "";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutA(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &copied);
  text.resize(static_cast<std::size_t>(::lstrlenA(text.c_str())));
  return text;
}

std::string ClassOf(HWND hwnd) {
  char name[256] = {};
  ::GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// Line breaks and tabs shown as \n and \t, so each observation stays one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

struct Find {
  std::string cls;
  HWND found = nullptr;
};

BOOL CALLBACK FindTop(HWND hwnd, LPARAM lParam) {
  auto* f = reinterpret_cast<Find*>(lParam);
  if (::IsWindowVisible(hwnd) && ClassOf(hwnd) == f->cls) {
    f->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND TopWindow(const std::string& cls) {
  Find f{cls};
  ::EnumWindows(FindTop, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> Controls(HWND window) {
  std::vector<HWND> parts;
  ::EnumChildWindows(window, Collect, reinterpret_cast<LPARAM>(&parts));
  return parts;
}

HWND Control(HWND window, int id) {
  for (HWND p : Controls(window)) {
    if (::GetDlgCtrlID(p) == id) return p;
  }
  return nullptr;
}

bool Fail(const std::string& what) {
  std::printf("FAIL %s\n", what.c_str());
  std::fflush(stdout);
  return false;
}

HWND Need(const std::string& cls) {
  HWND w = TopWindow(cls);
  if (w == nullptr) Fail("no window " + cls);
  return w;
}

void Dump(HWND window) {
  RECT outer, client;
  ::GetWindowRect(window, &outer);
  ::GetClientRect(window, &client);
  std::printf("window class=%s caption=\"%s\" outer=%ldx%ld client=%ldx%ld at=%ld,%ld\n",
              ClassOf(window).c_str(), OneLine(Text(window)).c_str(), outer.right - outer.left,
              outer.bottom - outer.top, client.right, client.bottom, outer.left, outer.top);
  for (HWND p : Controls(window)) {
    RECT r;
    ::GetWindowRect(p, &r);
    ::MapWindowPoints(nullptr, ::GetParent(p), reinterpret_cast<POINT*>(&r), 2);
    const LONG style = ::GetWindowLongA(p, GWL_STYLE);
    std::printf(
        "control id=%d class=%s visible=%d enabled=%d vscroll=%d rect=%ld,%ld,%ld,%ld "
        "text=\"%s\"\n",
        ::GetDlgCtrlID(p), ClassOf(p).c_str(), (style & WS_VISIBLE) != 0 ? 1 : 0,
        ::IsWindowEnabled(p) ? 1 : 0, (style & WS_VSCROLL) != 0 ? 1 : 0, r.left, r.top,
        r.right - r.left, r.bottom - r.top, OneLine(Text(p)).c_str());
  }
  std::fflush(stdout);
}

void PostKey(HWND target, UINT down, UINT up, WPARAM key, LPARAM flags) {
  ::PostMessageA(target, down, key, flags | 1);
  ::PostMessageA(target, up, key, flags | 1 | (1u << 30) | (1u << 31));
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) &&
      info.hwndFocus != nullptr)
    return info.hwndFocus;
  return window;
}

int VirtualKey(const std::string& name) {
  if (name == "RETURN") return VK_RETURN;
  if (name == "ESCAPE") return VK_ESCAPE;
  if (name == "TAB") return VK_TAB;
  if (name == "UP") return VK_UP;
  if (name == "DOWN") return VK_DOWN;
  if (name == "SPACE") return VK_SPACE;
  if (name == "HOME") return VK_HOME;
  if (name == "END") return VK_END;
  if (name == "NEXT") return VK_NEXT;
  if (name == "PRIOR") return VK_PRIOR;
  if (name == "F5") return VK_F5;
  return name.empty() ? 0 : name[0];
}

// What a watch follows: which controls show, and the texts of those that change.
std::string State(HWND window) {
  std::string state;
  for (HWND p : Controls(window)) {
    const int id = ::GetDlgCtrlID(p);
    const bool visible = (::GetWindowLongA(p, GWL_STYLE) & WS_VISIBLE) != 0;
    if (id == 205) state += std::string(" scanning=") + (visible ? "1" : "0");
    if (id == 201) state += std::string(" tx=") + (visible ? "1" : "0");
    if (id >= 230 && id < 238 && visible)
      state += " bar" + std::to_string(id - 230) + "=" + Text(p);
  }
  return state;
}

bool Shot(HWND window, const std::string& name, HWND also = nullptr) {
  const char* dir = std::getenv("SHOTDIR");
  if (dir == nullptr) return true;
  RECT r;
  ::GetWindowRect(window, &r);
  RECT other;
  if (also != nullptr && ::GetWindowRect(also, &other)) ::UnionRect(&r, &r, &other);
  const std::string want = std::string(dir) + "\\" + name + ".want";
  FILE* f = std::fopen(want.c_str(), "w");
  if (f == nullptr) return Fail("cannot write " + want);
  std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fclose(f);
  const DWORD start = ::GetTickCount();
  while (::GetFileAttributesA(want.c_str()) != INVALID_FILE_ATTRIBUTES &&
         ::GetTickCount() - start < 10000)
    ::Sleep(20);
  return true;
}

// A gauge a good way along, so that a picture shows the bar as well as its text.
bool UnderWay(const std::string& state) {
  for (std::size_t at = state.find(" bar"); at != std::string::npos;
       at = state.find(" bar", at + 1)) {
    const int percent = std::atoi(state.c_str() + state.find('=', at) + 1);
    if (percent >= 30 && percent < 100) return true;
  }
  return false;
}

// Everything is asked of the edit itself, so it is measured in the font it draws in:
// each character's width is where the next one on the same line starts.
bool Wrap(HWND window, int id) {
  HWND edit = Control(window, id);
  if (edit == nullptr) return Fail("wrap: no control " + std::to_string(id));
  const auto ask = [edit](UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutA(edit, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &answer);
    return static_cast<long>(answer);
  };
  RECT rect{}, client{};
  ask(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rect));
  ::GetClientRect(edit, &client);
  const std::string text = Text(edit);
  const int count = static_cast<int>(text.size());
  std::vector<int> x(text.size() + 1), y(text.size() + 1);
  for (int i = 0; i < count; ++i) {
    const long at = ask(EM_POSFROMCHAR, static_cast<WPARAM>(i), 0);
    x[static_cast<std::size_t>(i)] = static_cast<short>(LOWORD(at));
    y[static_cast<std::size_t>(i)] = static_cast<short>(HIWORD(at));
  }
  int width[256] = {};
  for (int i = 0; i + 1 < count; ++i) {
    const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    const std::size_t at = static_cast<std::size_t>(i);
    if (c != '\t' && c != '\r' && c != '\n' && y[at + 1] == y[at] && x[at + 1] > x[at])
      width[c] = x[at + 1] - x[at];
  }
  const auto widthOf = [&](int i) {
    return width[static_cast<unsigned char>(text[static_cast<std::size_t>(i)])];
  };
  const int lines = static_cast<int>(ask(EM_GETLINECOUNT, 0, 0));
  std::printf("wrap rect=%ld,%ld,%ld,%ld client=%ld lines=%d text=\"%s\"\n", rect.left, rect.top,
              rect.right, rect.bottom, client.right, lines, OneLine(text).c_str());
  for (int line = 0; line < lines; ++line) {
    const int start = static_cast<int>(ask(EM_LINEINDEX, static_cast<WPARAM>(line), 0));
    const int length = static_cast<int>(ask(EM_LINELENGTH, static_cast<WPARAM>(start), 0));
    const int next = line + 1 < lines
                         ? static_cast<int>(ask(EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0))
                         : count;
    // Where the line's text ends, blanks left out, and where the rest would have
    // reached: the next word with its blank (Wine keeps a line's blanks within the
    // rectangle), up to a blank, or the next character of a word that was cut. EM_GETLINE is not
    // asked: across processes it can end the tool under Wine.
    int last = next - 1;
    while (last >= start && (text[static_cast<std::size_t>(last)] == ' ' ||
                             text[static_cast<std::size_t>(last)] == '\r' ||
                             text[static_cast<std::size_t>(last)] == '\n'))
      --last;
    const int end = last >= start ? x[static_cast<std::size_t>(last)] + widthOf(last)
                                  : static_cast<int>(rect.left);
    // A line that ends in CR LF: the text's own break, or one the tool made where the
    // blanks were left out; the next word would then have followed a blank.
    const bool lastLine = line + 1 >= lines;
    const bool hard =
        !lastLine && text.compare(static_cast<std::size_t>(start + length), 2, "\r\n") == 0;
    std::string how = "break";
    int reach = -1;
    if (!lastLine) {
      const char before = hard ? ' ' : text[static_cast<std::size_t>(next - 1)];
      int rest = next;
      if (before == ' ' || before == '-') {
        while (rest < count && std::string(" \r\n").find(text[static_cast<std::size_t>(rest)]) ==
                                   std::string::npos) {
          ++rest;
        }
        if (rest < count && text[static_cast<std::size_t>(rest)] == ' ') ++rest;
        how = "word";
      } else {
        rest = next + 1;
        how = "cut";
      }
      if (hard)
        reach = width[static_cast<unsigned char>(' ')] > 0 ? end + width[' '] : -1;
      else
        reach = x[static_cast<std::size_t>(next - 1)] + widthOf(next - 1);
      for (int i = next; i < rest && reach >= 0; ++i)
        reach = widthOf(i) > 0 ? reach + widthOf(i) : -1;
      if (reach < 0) how = "unmeasured";
    }
    std::printf(
        "wrap line=%d start=%d length=%d hard=%d end=%d %s=%d right=%ld text=\"%s\"\n", line, start,
        length, hard ? 1 : 0, end, how.c_str(), reach, rect.right,
        OneLine(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)))
            .c_str());
  }
  std::fflush(stdout);
  return true;
}

bool Step(const std::string& step) {
  const std::size_t eq = step.find('=');
  const std::string verb = step.substr(0, eq);
  std::vector<std::string> a = Split(eq == std::string::npos ? "" : step.substr(eq + 1), ':');
  const auto number = [&](std::size_t i, int fallback) {
    return i < a.size() && !a[i].empty() ? std::atoi(a[i].c_str()) : fallback;
  };
  if (verb == "sleep") {
    ::Sleep(static_cast<DWORD>(number(0, 0)));
    return true;
  }
  if (verb == "wait" || verb == "gone") {
    const DWORD limit = static_cast<DWORD>(number(1, 30)) * 1000;
    const DWORD start = ::GetTickCount();
    while ((TopWindow(a[0]) != nullptr) != (verb == "wait")) {
      if (::GetTickCount() - start > limit) return Fail(step + " timed out");
      ::Sleep(10);
    }
    if (verb == "wait") {
      // Let it finish drawing before it is read or acted on.
      ::Sleep(static_cast<DWORD>(number(2, 200)));
      std::printf("shown %s \"%s\"\n", a[0].c_str(), OneLine(Text(TopWindow(a[0]))).c_str());
    } else {
      std::printf("gone %s\n", a[0].c_str());
    }
    std::fflush(stdout);
    return true;
  }
  if (verb == "shown") {
    const DWORD limit = static_cast<DWORD>(number(2, 30)) * 1000;
    const DWORD start = ::GetTickCount();
    for (;;) {
      HWND window = TopWindow(a[0]);
      HWND part = window != nullptr ? Control(window, number(1, 0)) : nullptr;
      if (part != nullptr && ::IsWindowVisible(part)) break;
      if (::GetTickCount() - start > limit) return Fail(step + " timed out");
      ::Sleep(10);
    }
    ::Sleep(200);
    return true;
  }
  HWND window = Need(a[0]);
  if (window == nullptr) return false;
  if (verb == "dump") {
    Dump(window);
    return true;
  }
  if (verb == "text") {
    HWND part = Control(window, number(1, 0));
    if (part == nullptr) return Fail(step + ": no such control");
    const DWORD limit = static_cast<DWORD>(a.size() > 3 ? number(3, 60) : 60) * 1000;
    const DWORD start = ::GetTickCount();
    while (Text(part).find(a[2]) == std::string::npos) {
      if (::GetTickCount() - start > limit)
        return Fail(step + " timed out; the text is \"" + OneLine(Text(part)) + "\"");
      ::Sleep(20);
    }
    return true;
  }
  if (verb == "click") {
    HWND part = Control(window, number(1, 0));
    if (part == nullptr) return Fail(step + ": no such control");
    RECT r;
    ::GetClientRect(part, &r);
    const int x = a.size() > 3 ? number(2, 0) : r.right / 2;
    const int y = a.size() > 3 ? number(3, 0) : r.bottom / 2;
    // The grid's press is sent, so that it has been handled when the step ends; a button
    // acts on its release, which is posted after it, and gets a moment.
    DWORD_PTR ignored = 0;
    if (!::SendMessageTimeoutA(part, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y), SMTO_ABORTIFHUNG,
                               10000, &ignored))
      return Fail(step + ": the press was not handled");
    ::PostMessageA(part, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    ::Sleep(150);
    return true;
  }
  if (verb == "dclick") {
    HWND part = Control(window, number(1, 0));
    if (part == nullptr) return Fail(step + ": no such control");
    const LPARAM at = MAKELPARAM(number(2, 0), number(3, 0));
    DWORD_PTR ignored = 0;
    if (!::SendMessageTimeoutA(part, WM_LBUTTONDOWN, MK_LBUTTON, at, SMTO_ABORTIFHUNG, 10000,
                               &ignored))
      return Fail(step + ": the press was not handled");
    ::SendMessageTimeoutA(part, WM_LBUTTONUP, 0, at, SMTO_ABORTIFHUNG, 10000, &ignored);
    ::PostMessageA(part, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::PostMessageA(part, WM_LBUTTONUP, 0, at);
    ::Sleep(150);
    return true;
  }
  if (verb == "hover") {
    HWND part = Control(window, number(1, 0));
    if (part == nullptr) return Fail(step + ": no such control");
    POINT at{number(2, 0), number(3, 0)};
    ::ClientToScreen(part, &at);
    ::SetForegroundWindow(window);
    if (!::SetCursorPos(at.x, at.y)) return Fail(step + ": the pointer did not move");
    // The move as the control sees it, where the window system sends none for a warp.
    ::PostMessageA(part, WM_MOUSEMOVE, 0, MAKELPARAM(number(2, 0), number(3, 0)));
    ::Sleep(150);
    return true;
  }
  if (verb == "key") {
    PostKey(FocusOf(window), WM_KEYDOWN, WM_KEYUP, static_cast<WPARAM>(VirtualKey(a[1])), 0);
    ::Sleep(150);
    return true;
  }
  if (verb == "type") {
    ::SetForegroundWindow(window);
    INPUT keys[2] = {};
    for (INPUT& k : keys) {
      k.type = INPUT_KEYBOARD;
      k.ki.wVk = static_cast<WORD>(VirtualKey(a[1]));
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (::SendInput(2, keys, sizeof(INPUT)) != 2) return Fail(step + ": the key was not typed");
    ::Sleep(150);
    return true;
  }
  if (verb == "alt") {
    const char letter = static_cast<char>(a[1].empty() ? 0 : a[1][0] | 0x20);
    ::PostMessageA(FocusOf(window), WM_SYSCHAR, static_cast<WPARAM>(letter), 1 | (1 << 29));
    ::Sleep(150);
    return true;
  }
  if (verb == "close") {
    ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::Sleep(150);
    return true;
  }
  if (verb == "watch") {
    const DWORD limit = static_cast<DWORD>(number(1, 60)) * 1000;
    const DWORD start = ::GetTickCount();
    std::string last;
    while (::IsWindow(window) && ::IsWindowVisible(window) && TopWindow(a[2]) == nullptr) {
      if (::GetTickCount() - start > limit) return Fail(step + " timed out");
      const std::string state = State(window);
      if (state != last) std::printf("state%s\n", state.c_str());
      last = state;
      if (a.size() > 3 && !a[3].empty() && UnderWay(state)) {
        Shot(window, a[3]);
        a[3].clear();
      }
      ::Sleep(2);
    }
    const std::string state = State(window);
    if (!state.empty() && state != last) std::printf("state%s\n", state.c_str());
    std::printf("watched %s\n", a[0].c_str());
    std::fflush(stdout);
    return true;
  }
  if (verb == "shot") {
    if (a.size() < 2) return true;
    HWND also = a.size() > 2 ? Need(a[2]) : nullptr;
    if (a.size() > 2 && also == nullptr) return false;
    return Shot(window, a[1], also);
  }
  if (verb == "wrap") return Wrap(window, number(1, 0));
  return Fail("unknown step " + step);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!Step(argv[i])) return 1;
  }
  return 0;
}
