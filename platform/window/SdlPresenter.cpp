/*
 * Drives an SDL2 window that shows RGB565 frames and turns SDL events into ScreenInput. Open sets
 * up the window, a software renderer and a streaming texture at the screen's size. Present uploads
 * a frame into that texture and shows it, and window exposure events show the texture again, so
 * the texture doubles as the kept copy of the last frame. PumpInput maps SDL events to screen
 * events and records when the window is gone; ReadBack, the clipboard calls and Raise work on the
 * same Impl state.
 */
#include "platform/window/SdlPresenter.h"

#include "platform/text/Text.h"
#include "platform/window/HostWindowWatch.h"

#include <SDL.h>
#include <cstdlib>

// Owns the SDL objects. Width and height are the texture's size, penDown follows the left button
// so that motion is reported only while it is pressed, and gone becomes true once a Close is
// reported.
struct SdlPresenter::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    bool penDown = false;
    bool gone = false;

    // Puts the texture, the last frame presented, on the window.
    void Show() {
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    // Replaces the texture with one of the current width and height; on failure texture stays null
    // and false is returned.
    bool MakeTexture() {
        if (texture)
            SDL_DestroyTexture(texture);
        texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width, height);
        return texture != nullptr;
    }

    // Frees the SDL objects in reverse order of creation, then calls SettleHostWindow and shuts
    // the video subsystem that Open started. Open returns null after this Impl exists on any later
    // failure, so this also undoes a partial setup.
    ~Impl() {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SettleHostWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

namespace {

// Returns 0 for keys that are not reported, and PumpInput drops those. Example: Ctrl+C gives 'A' +
// 2 = 0x43, while C alone gives 0.
UINT KeyOf(SDL_Keycode k, Uint16 mod) {
    // A letter counts as a key only with Control: alone it types text (SDL_TEXTINPUT).
    if (k >= SDLK_a && k <= SDLK_z)
        return (mod & KMOD_CTRL) ? static_cast<UINT>('A' + (k - SDLK_a)) : 0;
    switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return static_cast<UINT>(ScreenKey::Shift);
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return static_cast<UINT>(ScreenKey::Control);
    case SDLK_PAGEUP:
        return static_cast<UINT>(ScreenKey::PageUp);
    case SDLK_PAGEDOWN:
        return static_cast<UINT>(ScreenKey::PageDown);
    case SDLK_END:
        return static_cast<UINT>(ScreenKey::End);
    case SDLK_HOME:
        return static_cast<UINT>(ScreenKey::Home);
    case SDLK_INSERT:
        return static_cast<UINT>(ScreenKey::Insert);
    case SDLK_BACKSPACE:
        return static_cast<UINT>(ScreenKey::Back);
    case SDLK_TAB:
        return static_cast<UINT>(ScreenKey::Tab);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return static_cast<UINT>(ScreenKey::Return);
    case SDLK_ESCAPE:
        return static_cast<UINT>(ScreenKey::Escape);
    case SDLK_SPACE:
        return static_cast<UINT>(ScreenKey::Space);
    case SDLK_LEFT:
        return static_cast<UINT>(ScreenKey::Left);
    case SDLK_UP:
        return static_cast<UINT>(ScreenKey::Up);
    case SDLK_RIGHT:
        return static_cast<UINT>(ScreenKey::Right);
    case SDLK_DOWN:
        return static_cast<UINT>(ScreenKey::Down);
    case SDLK_DELETE:
        return static_cast<UINT>(ScreenKey::Delete);
    case SDLK_F1:
        return static_cast<UINT>(ScreenKey::F1);
    case SDLK_F2:
        return static_cast<UINT>(ScreenKey::F2);
    case SDLK_F10:
        return static_cast<UINT>(ScreenKey::F10);
    case SDLK_APPLICATION:
    case SDLK_MENU:
        return static_cast<UINT>(ScreenKey::Apps);
    default:
        return 0;
    }
}

} // namespace

std::unique_ptr<SdlPresenter> SdlPresenter::Open(const char* title, int width, int height) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return nullptr;
    // A 16-bit frame of a handheld's size needs no GPU: the software path spares us the host's GL
    // drivers (and their threads and JIT). The environment can still ask for others.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    InstallHostErrorHandlers();
    // From here the Impl owns the SDL state, so each early null return frees what was made through
    // ~Impl.
    std::unique_ptr<SdlPresenter> p(new SdlPresenter);
    p->impl_ = std::make_unique<Impl>();
    Impl& s = *p->impl_;
    s.width = width;
    s.height = height;
    // The window has the screen's pixel size and is placed by the window manager.
    s.window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    if (!s.window)
        return nullptr;
    s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    if (!s.renderer || !s.MakeTexture())
        return nullptr;
    SDL_RenderSetLogicalSize(s.renderer, width, height); // pen positions stay in screen pixels
    // Text input delivers typed characters as SDL_TEXTINPUT, which PumpInput forwards as Char
    // events.
    SDL_StartTextInput();
    WatchHostWindow(s.window);
    return p;
}

SdlPresenter::~SdlPresenter() = default;

void SdlPresenter::Present(const PixelBuffer& frame) {
    Impl& s = *impl_;
    // A frame of a different size resizes the window and the texture first, so the upload matches
    // the texture's size.
    if (frame.width != s.width || frame.height != s.height)
        Resize(frame.width, frame.height);
    // The texture keeps this frame; Show and ReadBack reuse it later.
    SDL_UpdateTexture(s.texture, nullptr, frame.origin, static_cast<int>(frame.stride));
    s.Show();
}

void SdlPresenter::Resize(int width, int height) {
    Impl& s = *impl_;
    // At the same size nothing changes, so the texture and the frame it holds are kept.
    if (width == s.width && height == s.height)
        return;
    s.width = width;
    s.height = height;
    SDL_SetWindowSize(s.window, width, height);
    SDL_RenderSetLogicalSize(s.renderer, width, height);
    // The new texture holds no frame until the next Present uploads one.
    s.MakeTexture();
}

bool SdlPresenter::PumpInput(const std::function<void(const ScreenInput&)>& sink) {
    Impl& s = *impl_;
    SDL_Event e;
    // Drains all waiting events. Mapped events reach sink in arrival order; the others continue
    // the loop without reaching it.
    while (SDL_PollEvent(&e)) {
        ScreenInput in;
        switch (e.type) {
        case SDL_QUIT:
            in.kind = ScreenInput::Kind::Close;
            break;
        case SDL_SYSWMEVENT:
            NoteWindowManagerEvent(e.syswm.msg);
            continue;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                // The display keeps no copy of the window: what it uncovers, shows or resizes is
                // drawn again at once from the last frame, whether or not the reader draws anew.
                s.Show();
                continue;
            // A restored window is drawn again and the screen is told, which ends its minimized
            // state.
            case SDL_WINDOWEVENT_RESTORED:
                s.Show();
                in.kind = ScreenInput::Kind::Restore;
                break;
            case SDL_WINDOWEVENT_CLOSE:
                in.kind = ScreenInput::Kind::Close;
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                in.kind = ScreenInput::Kind::Minimize;
                break;
            default:
                continue;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // A middle press is reported as MiddleClick. Its release, and every button other than
            // the left, is dropped.
            if (e.button.button == SDL_BUTTON_MIDDLE && e.type == SDL_MOUSEBUTTONDOWN) {
                in.kind = ScreenInput::Kind::MiddleClick;
                in.x = e.button.x;
                in.y = e.button.y;
                break;
            }
            if (e.button.button != SDL_BUTTON_LEFT)
                continue;
            // The left button alone acts as the pen.
            s.penDown = e.type == SDL_MOUSEBUTTONDOWN;
            in.kind = s.penDown ? ScreenInput::Kind::PenDown : ScreenInput::Kind::PenUp;
            in.x = e.button.x;
            in.y = e.button.y;
            break;
        case SDL_MOUSEMOTION:
            if (!s.penDown) // a pen only moves while it touches
                continue;
            in.kind = ScreenInput::Kind::PenMove;
            in.x = e.motion.x;
            in.y = e.motion.y;
            break;
        case SDL_MOUSEWHEEL:
            in.kind = ScreenInput::Kind::Wheel;
            // A flipped wheel reports an inverted y, so negating it keeps positive meaning up.
            // Purely horizontal scrolling gives 0 notches and is dropped.
            in.notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (in.notches == 0)
                continue;
            in.x = e.wheel.mouseX;
            in.y = e.wheel.mouseY;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            in.key = KeyOf(e.key.keysym.sym, e.key.keysym.mod);
            if (in.key == 0)
                continue;
            in.kind = e.type == SDL_KEYDOWN ? ScreenInput::Kind::KeyDown : ScreenInput::Kind::KeyUp;
            break;
        case SDL_TEXTINPUT:
            // Each UTF-16 unit of the typed UTF-8 text becomes its own Char event, so a character
            // outside the BMP arrives as two units.
            for (char16_t c : Utf8ToWide(e.text.text)) {
                ScreenInput ch;
                ch.kind = ScreenInput::Kind::Char;
                ch.ch = c;
                sink(ch);
            }
            continue;
        default:
            continue;
        }
        // Gone is set before the sink sees Close, so this call and later ones return false.
        if (in.kind == ScreenInput::Kind::Close)
            s.gone = true;
        sink(in);
    }
    // A window destroyed from outside is closed for the reader: nothing shows any more.
    if (HostWindowLost() && !s.gone) {
        s.gone = true;
        ScreenInput close;
        close.kind = ScreenInput::Kind::Close;
        sink(close);
    }
    return !s.gone;
}

bool SdlPresenter::ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) {
    Impl& s = *impl_;
    int ow = 0, oh = 0;
    // Reads at the renderer's output size, which can differ from the frame's logical size when the
    // window is scaled.
    if (SDL_GetRendererOutputSize(s.renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0)
        return false;
    // Draw the last frame again and read it before a present: after one, the back buffer is undefined.
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    pixels.resize(static_cast<size_t>(ow) * oh);
    if (SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), ow * 4) != 0)
        return false;
    // Sets alpha to opaque, as the interface promises 0xFFRRGGBB pixels.
    for (auto& p : pixels)
        p |= 0xFF000000u;
    width = ow;
    height = oh;
    return true;
}

bool SdlPresenter::ReadClipboard(bool primary, std::u16string& text) {
    char* utf8 = primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
    if (!utf8)
        return false;
    // The string is allocated by SDL, so it is freed with SDL_free after conversion.
    text = Utf8ToWide(utf8);
    SDL_free(utf8);
    return true;
}

bool SdlPresenter::WriteClipboard(bool primary, const std::u16string& text) {
    const std::string utf8 = WideToUtf8(text);
    // SDL returns 0 on success.
    return (primary ? SDL_SetPrimarySelectionText(utf8.c_str()) : SDL_SetClipboardText(utf8.c_str())) == 0;
}

void SdlPresenter::Raise() {
    Impl& s = *impl_;
    // Does nothing once the window has been reported gone.
    if (s.gone)
        return;
    SDL_RaiseWindow(s.window);
    // SDL's own request carries the time of this window's last input, older than the other
    // window's that a person used since: a window manager that prevents focus stealing refuses it.
    ActivateHostWindow();
}
