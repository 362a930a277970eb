// The picture codec of Windows builds, through the Windows Imaging Component
// (windowscodecs.dll, COM).
//
// Reading: WIC reads from an IStream of our own over the ByteSource, so a
// file and a memory block go the same way and WIC recognises the format by
// content. The first frame is handed out as palette indices with the
// palette where the frame's pixels are indices (1, 2, 4 or 8 bits), and
// converted to non-premultiplied BGRA otherwise. Rows are copied out in the
// bands the caller asks for.
//
// Damaged and cut pictures: WIC hands out some as whole (under Wine, a PNG
// whose IDAT fails its CRC or whose IEND is cut, a JPEG cut after its last
// scan's data, in or before its end of image), so PNG and JPEG bytes are
// checked by our own picture check (picture_check.h: every chunk, and the
// CRC of each critical one, to IEND; every segment to an end of image after
// a scan), the same on every system. The check follows the blocks WIC reads
// through our stream, so the bytes are read once; what WIC left unread
// (under Wine, which decodes the whole picture as it opens, a PNG's IEND)
// the check reads itself: at open when at most 64 KiB are left, otherwise
// after the last row, when a decoder that decodes as rows are copied out
// has read the pixels. A failed check gives damaged at open, or
// ERR_BAD_FILE from the read of the last row: never rows called whole. It
// costs about 11 ms on a 24 MB PNG of 4000 x 3000 pixels (the CRC; under
// Wine, next to some 200 ms of decoding), 1 to 2 ms on a 3 MB JPEG.
// The other formats (GIF, TIFF, ICO, BMP, TGA, DDS, JPEG XR, HEIF, WebP,
// AVIF) are not checked: a picture of theirs is what WIC decodes of it.
// Under this Wine, of every cut of the GIF, TIFF and ICO test pictures WIC
// reads as whole only those that keep the first frame whole: a GIF cut in
// its last two bytes (the end of its data blocks, the trailer), and a GIF
// or TIFF cut anywhere after its first frame or page, the only one read;
// their pixels are the whole file's. A picture of these formats damaged
// otherwise is reported only as far as WIC finds it.
//
// Writing: PNG, JPEG and TIFF, as 32-bit BGRA with an alpha channel or
// 24-bit BGR without, to an IStream of our own over the ByteSink. JPEG asks
// for quality 95 (the encoder option ImageQuality 0.95); Wine's encoder
// takes the option and writes its default, 75. TIFF goes back to fill in
// offsets, so it needs a sink that seeks.
//
// COM: opening initialises COM on the calling thread only where it is not
// yet (as a multithreaded apartment), and uses the apartment the thread
// has otherwise. Every CoInitializeEx that succeeds, S_FALSE ("already, in
// this model") included, counts and is balanced by one CoUninitialize when
// the decoder or encoder closes; RPC_E_CHANGED_MODE (the thread is in the
// other model) counts nothing and is not balanced. The thread is left as it
// was found either way. The factory is made per decoder and encoder.
#include "gfx/files/codec_win32.h"

#include <windows.h>
#include <wincodec.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gfx/files/picture_check.h"
#include "gfx/files/picture_header.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

template <typename Interface>
void release(Interface*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// ---- COM on the calling thread ------------------------------------------

struct ComUse {
    bool counted;  // this use's CoInitializeEx counted and must be undone
};

// False when COM cannot be used on this thread at all.
bool com_begin(ComUse* use) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    use->counted = SUCCEEDED(hr);  // S_OK, or S_FALSE: either counts
    return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
}

void com_end(ComUse* use) {
    if (use->counted) CoUninitialize();
    use->counted = false;
}

IWICImagingFactory* factory_create() {
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return nullptr;
    return factory;
}

// ---- Streams over our byte sources and sinks ----------------------------

// What the two streams share: reference counting, the interfaces asked
// for, the seek arithmetic and the methods WIC does not need.
class StreamBase : public IStream {
public:
    virtual ~StreamBase() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override {
        int64_t base;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
            case STREAM_SEEK_END:
                base = size();
                if (base < 0) return STG_E_INVALIDFUNCTION;
                break;
            default: return STG_E_INVALIDFUNCTION;
        }
        if ((move.QuadPart > 0 && base > INT64_MAX - move.QuadPart) || base + move.QuadPart < 0)
            return STG_E_INVALIDFUNCTION;
        uint64_t target = static_cast<uint64_t>(base + move.QuadPart);
        if (!move_to(target)) return STG_E_INVALIDFUNCTION;
        position_ = target;
        if (new_position != nullptr) new_position->QuadPart = target;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) return STG_E_INVALIDPOINTER;
        int64_t bytes = size();
        if (bytes < 0) return STG_E_INVALIDFUNCTION;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = static_cast<uint64_t>(bytes);
        stat->grfMode = mode();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }  // nothing is held back
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

protected:
    // The stream's length in bytes; -1 when it cannot be told.
    virtual int64_t size() = 0;
    // Moves the bytes underneath to `target` (from the stream's start).
    virtual bool move_to(uint64_t target) = 0;
    virtual DWORD mode() const = 0;

    LONG references_ = 1;
    uint64_t position_ = 0;
};

// The picture's bytes, from where the source stood when the decoder opened.
// Every block WIC reads passes through the picture's check on its way.
// Detached when the decoder closes: a reference WIC might keep reads
// nothing after that.
class SourceStream final : public StreamBase {
public:
    SourceStream(ByteSource* source, uint64_t origin, PictureFormat format)
        : source_(source), origin_(origin), check_(format) {}
    void detach() { source_ = nullptr; }

    // The check's verdict. A check WIC's reads left pending is completed
    // by reading the rest of the picture here, when at most `rest_limit`
    // bytes of it are left (pending otherwise).
    PictureVerdict check(uint64_t rest_limit) {
        if (check_.verdict() != PictureVerdict::pending) return check_.verdict();
        if (source_ == nullptr) return PictureVerdict::damaged;
        const int64_t length = size();
        if (length >= 0 && static_cast<uint64_t>(length) > check_.next() &&
            static_cast<uint64_t>(length) - check_.next() > rest_limit) {
            return PictureVerdict::pending;
        }
        return picture_check_finish(&check_, source_, origin_);
    }

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG bytes, ULONG* read) override {
        if (read != nullptr) *read = 0;
        if (source_ == nullptr) return STG_E_READFAULT;
        if (into == nullptr) return STG_E_INVALIDPOINTER;
        size_t got = bytes > 0 ? source_->read(into, bytes) : 0;
        check_.follow(position_, into, got);
        position_ += got;
        if (read != nullptr) *read = static_cast<ULONG>(got);
        if (got < bytes && source_->error()) return STG_E_READFAULT;
        return got == bytes ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written != nullptr) *written = 0;
        return STG_E_ACCESSDENIED;
    }

protected:
    int64_t size() override {
        if (source_ == nullptr) return -1;
        int64_t length = source_->length();
        if (length < 0) return -1;
        return static_cast<uint64_t>(length) > origin_ ? length - static_cast<int64_t>(origin_) : 0;
    }
    bool move_to(uint64_t target) override {
        return source_ != nullptr && target <= UINT64_MAX - origin_ && source_->seek(origin_ + target);
    }
    DWORD mode() const override { return STGM_READ; }

private:
    ByteSource* source_;
    uint64_t origin_;
    PictureCheck check_;
};

// Where an encoder's bytes go. A sink of the caller's function cannot seek:
// only moves to where the stream already stands succeed there.
class SinkStream final : public StreamBase {
public:
    explicit SinkStream(ByteSink* sink) : sink_(sink) {}
    void detach() { sink_ = nullptr; }

    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
        if (read != nullptr) *read = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG bytes, ULONG* written) override {
        if (written != nullptr) *written = 0;
        if (sink_ == nullptr) return STG_E_WRITEFAULT;
        if (data == nullptr && bytes > 0) return STG_E_INVALIDPOINTER;
        if (!sink_->write(data, bytes)) return STG_E_WRITEFAULT;
        position_ = sink_->position();
        if (position_ > end_) end_ = position_;
        if (written != nullptr) *written = bytes;
        return S_OK;
    }

protected:
    int64_t size() override { return static_cast<int64_t>(end_); }
    bool move_to(uint64_t target) override {
        if (sink_ == nullptr) return false;
        return target == sink_->position() || sink_->seek(target);
    }
    DWORD mode() const override { return STGM_WRITE; }

private:
    ByteSink* sink_;
    uint64_t end_ = 0;  // the bytes written so far end here
};

// Lets go of a stream, which reads or writes nothing more even where the
// system keeps a reference to it.
template <typename Stream>
void stream_end(Stream*& stream) {
    if (stream != nullptr) {
        stream->detach();
        stream->Release();
        stream = nullptr;
    }
}

// ---- Formats --------------------------------------------------------------

struct ContainerName {
    const GUID* container;
    PictureFormat format;
};
const ContainerName kContainers[] = {
    {&GUID_ContainerFormatPng, PictureFormat::png},   {&GUID_ContainerFormatJpeg, PictureFormat::jpeg},
    {&GUID_ContainerFormatGif, PictureFormat::gif},   {&GUID_ContainerFormatTiff, PictureFormat::tiff},
    {&GUID_ContainerFormatIco, PictureFormat::ico},   {&GUID_ContainerFormatBmp, PictureFormat::bmp},
    {&GUID_ContainerFormatDds, PictureFormat::dds},   {&GUID_ContainerFormatWmp, PictureFormat::jpeg_xr},
    {&GUID_ContainerFormatHeif, PictureFormat::heif}, {&GUID_ContainerFormatWebp, PictureFormat::webp},
};

// Formats whose containers have no constant in the system's headers, told
// by a MIME type their decoder names.
struct MimeName {
    const wchar_t* type;
    PictureFormat format;
};
const MimeName kMimeTypes[] = {
    {L"image/x-targa", PictureFormat::tga}, {L"image/x-tga", PictureFormat::tga}, {L"image/tga", PictureFormat::tga},
    {L"image/avif", PictureFormat::avif},
};

PictureFormat format_of_mime_types(IWICBitmapDecoder* decoder) {
    IWICBitmapDecoderInfo* info = nullptr;
    if (FAILED(decoder->GetDecoderInfo(&info))) return PictureFormat::other;
    wchar_t types[256] = {};
    UINT length = 0;
    HRESULT hr = info->GetMimeTypes(static_cast<UINT>(sizeof types / sizeof types[0]), types, &length);
    info->Release();
    if (FAILED(hr)) return PictureFormat::other;
    types[255] = 0;
    // A comma-separated list.
    for (const wchar_t* type = types; *type != 0;) {
        const wchar_t* end = type;
        while (*end != 0 && *end != L',') ++end;
        for (const MimeName& m : kMimeTypes) {
            size_t n = std::wcslen(m.type);
            if (static_cast<size_t>(end - type) == n && _wcsnicmp(type, m.type, n) == 0) return m.format;
        }
        type = *end == L',' ? end + 1 : end;
        while (*type == L' ') ++type;
    }
    return PictureFormat::other;
}

PictureFormat format_of_decoder(IWICBitmapDecoder* decoder) {
    GUID container;
    if (SUCCEEDED(decoder->GetContainerFormat(&container))) {
        for (const ContainerName& c : kContainers) {
            if (IsEqualGUID(container, *c.container)) return c.format;
        }
    }
    return format_of_mime_types(decoder);
}

const GUID* container_of_format(PictureFormat format) {
    switch (format) {
        case PictureFormat::png: return &GUID_ContainerFormatPng;
        case PictureFormat::jpeg: return &GUID_ContainerFormatJpeg;
        case PictureFormat::tiff: return &GUID_ContainerFormatTiff;
        default: return nullptr;  // BMP and dumps are written by our own writers
    }
}

// Bits per index of the indexed pixel formats; 0 for every other format.
uint32_t index_bits(const WICPixelFormatGUID& format) {
    if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) return 1;
    if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) return 2;
    if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) return 4;
    if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) return 8;
    return 0;
}

// Whether pixels of `format` carry transparency, as the system's
// description of the format says.
bool format_has_alpha(IWICImagingFactory* factory, const WICPixelFormatGUID& format) {
    IWICComponentInfo* component = nullptr;
    if (FAILED(factory->CreateComponentInfo(format, &component))) return false;
    IWICPixelFormatInfo2* pixel_info = nullptr;
    BOOL transparent = FALSE;
    if (SUCCEEDED(component->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(&pixel_info)))) {
        if (FAILED(pixel_info->SupportsTransparency(&transparent))) transparent = FALSE;
        pixel_info->Release();
    }
    component->Release();
    return transparent != FALSE;
}

// ---- Reading --------------------------------------------------------------

// The most of a picture's bytes the check reads itself at open, where WIC
// left them unread (under Wine, which decodes the whole picture as it
// opens, only what follows the pixels: a PNG's IEND, a JPEG's end of
// image). More is left for the read of the last row, after which WIC has
// read the pixels' bytes wherever it decodes them later.
constexpr uint64_t kRestReadAtOpen = 64 * 1024;

}  // namespace

struct PictureDecoder {
    ComUse com;
    IWICImagingFactory* factory;
    SourceStream* stream;
    IWICBitmapDecoder* decoder;
    IWICBitmapFrameDecode* frame;
    IWICFormatConverter* converter;  // to BGRA; null for indexed frames
    uint32_t width, height;
    uint32_t bits;  // indexed: bits per index as the frame stores them; 0: BGRA
    uint32_t next_row;
    bool failed;
};

namespace {

void decoder_free(PictureDecoder* d) {
    release(d->converter);
    release(d->frame);
    release(d->decoder);
    stream_end(d->stream);
    release(d->factory);
    com_end(&d->com);
    delete d;
}

ImageFileProblem problem_of(HRESULT hr) {
    if (hr == E_OUTOFMEMORY) return ImageFileProblem::too_large;
    return ImageFileProblem::damaged;
}

// The palette of an indexed frame into `info`; false when the frame has
// none to give.
bool palette_read(PictureDecoder* d, PictureInfo* info) {
    IWICPalette* palette = nullptr;
    if (FAILED(d->factory->CreatePalette(&palette))) return false;
    // A frame without a palette of its own uses the picture's (GIF's global one).
    bool copied = SUCCEEDED(d->frame->CopyPalette(palette)) || SUCCEEDED(d->decoder->CopyPalette(palette));
    UINT count = 0;
    WICColor colors[256];
    if (copied && FAILED(palette->GetColors(256, colors, &count))) count = 0;
    palette->Release();
    if (count == 0) return false;
    info->palette_size = count;
    info->alpha = false;
    for (UINT i = 0; i < 256; ++i) {
        // Entries past the palette's end stay defined (opaque black), so an
        // index beyond them gives a known colour.
        info->palette[i] = i < count ? colors[i] : 0xFF000000u;
        if (i < count && (colors[i] >> 24) != 0xFF) info->alpha = true;
    }
    return true;
}

ImageFileProblem decoder_start(PictureDecoder* d, ByteSource* source, uint64_t max_pixels, PictureInfo* info) {
    const int64_t origin = source->position();
    if (origin < 0) return ImageFileProblem::damaged;
    // The system's PNG and JPEG decoders decode the whole picture as they
    // open: the size the header states is checked before they see it.
    PictureHeader header;
    if (!picture_header_read(source, &header)) return ImageFileProblem::damaged;
    if (header.sized && static_cast<uint64_t>(header.width) * header.height > max_pixels)
        return ImageFileProblem::too_large;
    d->factory = factory_create();
    if (d->factory == nullptr) return ImageFileProblem::not_picture;  // no codecs on this system
    d->stream = new (std::nothrow) SourceStream(source, static_cast<uint64_t>(origin), header.format);
    if (d->stream == nullptr) return ImageFileProblem::too_large;

    HRESULT hr = d->factory->CreateDecoderFromStream(d->stream, nullptr, WICDecodeMetadataCacheOnDemand, &d->decoder);
    // A decoder that fails on the bytes it was offered is not named: the
    // system reports "no decoder" then too. Bytes with a known signature
    // are a damaged picture of that format.
    if (hr == WINCODEC_ERR_COMPONENTNOTFOUND || hr == WINCODEC_ERR_UNKNOWNIMAGEFORMAT)
        return header.format != PictureFormat::unknown ? ImageFileProblem::damaged : ImageFileProblem::not_picture;
    if (FAILED(hr)) return problem_of(hr);

    std::memset(info, 0, sizeof *info);
    info->format = format_of_decoder(d->decoder);
    hr = d->decoder->GetFrame(0, &d->frame);
    if (FAILED(hr)) return problem_of(hr);
    UINT width = 0, height = 0;
    if (FAILED(d->frame->GetSize(&width, &height)) || width == 0 || height == 0) return ImageFileProblem::damaged;
    if (static_cast<uint64_t>(width) * height > max_pixels) return ImageFileProblem::too_large;
    // A BGRA row must be a length CopyPixels can take.
    if (width > UINT_MAX / 4) return ImageFileProblem::too_large;
    d->width = width;
    d->height = height;
    info->width = width;
    info->height = height;

    WICPixelFormatGUID pixel_format;
    if (FAILED(d->frame->GetPixelFormat(&pixel_format))) return ImageFileProblem::damaged;
    d->bits = index_bits(pixel_format);
    if (d->bits != 0 && palette_read(d, info)) {
        info->indexed = true;
        return ImageFileProblem::none;
    }
    d->bits = 0;
    info->alpha = format_has_alpha(d->factory, pixel_format);
    hr = d->factory->CreateFormatConverter(&d->converter);
    if (FAILED(hr)) return problem_of(hr);
    hr = d->converter->Initialize(d->frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                  WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? ImageFileProblem::too_large : ImageFileProblem::unsupported;
    return ImageFileProblem::none;
}

ImageFileProblem decoder_check(PictureDecoder* d) {
    return d->stream->check(kRestReadAtOpen) == PictureVerdict::damaged ? ImageFileProblem::damaged
                                                                         : ImageFileProblem::none;
}

ImageFileProblem wic_open(ByteSource* source, uint64_t max_pixels, PictureDecoder** decoder, PictureInfo* info) {
    *decoder = nullptr;
    PictureDecoder* d = new (std::nothrow) PictureDecoder{};
    if (d == nullptr) return ImageFileProblem::too_large;
    if (!com_begin(&d->com)) {
        delete d;
        return ImageFileProblem::not_picture;  // no COM here: the codecs cannot be reached
    }
    ImageFileProblem problem = decoder_start(d, source, max_pixels, info);
    if (problem == ImageFileProblem::none) problem = decoder_check(d);
    if (problem != ImageFileProblem::none) {
        decoder_free(d);
        return problem;
    }
    *decoder = d;
    return ImageFileProblem::none;
}

// Spreads the packed indices at the start of `row` to one byte each, from
// the last pixel back, so no index is overwritten before it is read.
void indices_unpack(uint8_t* row, uint32_t width, uint32_t bits) {
    const uint32_t per_byte = 8 / bits, mask = (1u << bits) - 1;
    for (uint32_t x = width; x-- > 0;) {
        uint32_t shift = 8 - bits * (x % per_byte + 1);
        row[x] = static_cast<uint8_t>((row[x / per_byte] >> shift) & mask);
    }
}

int32_t wic_read_rows(PictureDecoder* d, uint8_t* rows, size_t pitch, uint32_t count) {
    if (d->failed) return rt::ERR_BAD_FILE;
    if (count == 0) return rt::ERR_NONE;
    const uint32_t pixel_bytes = d->bits != 0 ? 1 : 4;
    if (count > d->height - d->next_row || pitch < static_cast<size_t>(d->width) * pixel_bytes)
        return rt::ERR_ILLEGAL;
    const UINT copied_bytes = d->bits != 0 ? (d->width * d->bits + 7) / 8 : d->width * 4;
    IWICBitmapSource* pixels = d->converter != nullptr ? static_cast<IWICBitmapSource*>(d->converter)
                                                       : static_cast<IWICBitmapSource*>(d->frame);
    // Bands whose bytes CopyPixels can count (all at once where size_t is
    // no wider than its UINT).
    const uint64_t band_limit = pitch <= UINT_MAX ? (UINT_MAX - copied_bytes) / pitch + 1 : 1;
    for (uint32_t done = 0; done < count;) {
        uint32_t band = count - done < band_limit ? count - done : static_cast<uint32_t>(band_limit);
        uint8_t* at = rows + pitch * done;
        WICRect rect = {0, static_cast<INT>(d->next_row), static_cast<INT>(d->width), static_cast<INT>(band)};
        UINT stride = band > 1 ? static_cast<UINT>(pitch) : copied_bytes;
        UINT bytes = static_cast<UINT>(pitch * (band - 1) + copied_bytes);
        if (FAILED(pixels->CopyPixels(&rect, stride, bytes, at))) {
            d->failed = true;
            return rt::ERR_BAD_FILE;
        }
        if (d->bits != 0 && d->bits != 8) {
            for (uint32_t y = 0; y < band; ++y) indices_unpack(at + pitch * y, d->width, d->bits);
        }
        d->next_row += band;
        done += band;
    }
    // The last row: the picture must be whole to its end.
    if (d->next_row == d->height && d->stream->check(UINT64_MAX) == PictureVerdict::damaged) {
        d->failed = true;
        return rt::ERR_BAD_FILE;
    }
    return rt::ERR_NONE;
}

void wic_close_decoder(PictureDecoder* d) {
    if (d != nullptr) decoder_free(d);
}

// ---- Writing --------------------------------------------------------------

bool wic_writes(PictureFormat format) { return container_of_format(format) != nullptr; }

}  // namespace

struct PictureEncoder {
    ComUse com;
    ByteSink* sink;
    IWICImagingFactory* factory;
    SinkStream* stream;
    IWICBitmapEncoder* encoder;
    IWICBitmapFrameEncode* frame;
    uint32_t width, height;
    bool alpha;         // rows go as BGRA; otherwise as BGR through `band`
    uint8_t* band;      // BGR rows, `band_rows` of them
    uint32_t band_rows;
    uint32_t next_row;
    bool failed;
};

namespace {

constexpr float kJpegQuality = 0.95f;
constexpr size_t kBandBytes = 256 * 1024;  // BGR rows converted at a time

void encoder_free(PictureEncoder* e) {
    std::free(e->band);
    release(e->frame);
    release(e->encoder);
    stream_end(e->stream);
    release(e->factory);
    com_end(&e->com);
    delete e;
}

// The encoder options: JPEG's quality.
bool options_set(PictureFormat format, IPropertyBag2* options) {
    if (format != PictureFormat::jpeg || options == nullptr) return true;
    PROPBAG2 option = {};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT value = {};  // what VariantInit makes, without linking oleaut32 for it
    value.vt = VT_R4;
    value.fltVal = kJpegQuality;
    return SUCCEEDED(options->Write(1, &option, &value));
}

int32_t encoder_start(PictureEncoder* e, ByteSink* sink, PictureFormat format) {
    e->factory = factory_create();
    if (e->factory == nullptr) return rt::ERR_ILLEGAL;
    e->stream = new (std::nothrow) SinkStream(sink);
    if (e->stream == nullptr) return rt::ERR_BAD_FILE;
    if (FAILED(e->factory->CreateEncoder(*container_of_format(format), nullptr, &e->encoder)))
        return rt::ERR_ILLEGAL;  // the system has no such encoder
    if (FAILED(e->encoder->Initialize(e->stream, WICBitmapEncoderNoCache))) return rt::ERR_BAD_FILE;
    IPropertyBag2* options = nullptr;
    if (FAILED(e->encoder->CreateNewFrame(&e->frame, &options))) return rt::ERR_BAD_FILE;
    bool ready = options_set(format, options) && SUCCEEDED(e->frame->Initialize(options));
    release(options);
    if (!ready || FAILED(e->frame->SetSize(e->width, e->height))) return rt::ERR_BAD_FILE;
    // JPEG has no alpha channel: its pictures are written opaque.
    if (format == PictureFormat::jpeg) e->alpha = false;
    const WICPixelFormatGUID wanted = e->alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    WICPixelFormatGUID given = wanted;
    if (FAILED(e->frame->SetPixelFormat(&given)) || !IsEqualGUID(given, wanted)) return rt::ERR_BAD_FILE;
    if (!e->alpha) {
        size_t row_bytes = static_cast<size_t>(e->width) * 3;
        size_t rows = kBandBytes / row_bytes;
        e->band_rows = static_cast<uint32_t>(rows == 0 ? 1 : rows < e->height ? rows : e->height);
        e->band = static_cast<uint8_t*>(std::malloc(row_bytes * e->band_rows));
        if (e->band == nullptr) return rt::ERR_BAD_FILE;
    }
    return rt::ERR_NONE;
}

int32_t wic_open_encoder(ByteSink* sink, PictureFormat format, uint32_t width, uint32_t height, bool alpha,
                         PictureEncoder** encoder) {
    *encoder = nullptr;
    if (!wic_writes(format) || width == 0 || height == 0 || width > UINT_MAX / 4) return rt::ERR_ILLEGAL;
    // TIFF's writer goes back to fill in offsets: a sink that cannot seek
    // cannot take it. The sink is empty at its start, so the move is none.
    if (format == PictureFormat::tiff && !sink->seek(0)) return rt::ERR_ILLEGAL;
    PictureEncoder* e = new (std::nothrow) PictureEncoder{};
    if (e == nullptr) return rt::ERR_BAD_FILE;
    e->sink = sink;
    e->width = width;
    e->height = height;
    e->alpha = alpha;
    if (!com_begin(&e->com)) {
        delete e;
        return rt::ERR_ILLEGAL;
    }
    int32_t result = encoder_start(e, sink, format);
    if (result != rt::ERR_NONE) {
        encoder_free(e);
        return result;
    }
    *encoder = e;
    return rt::ERR_NONE;
}

int32_t wic_write_rows(PictureEncoder* e, const uint8_t* rows, size_t pitch, uint32_t count) {
    if (e->failed) return rt::ERR_BAD_FILE;
    if (count == 0) return rt::ERR_NONE;
    if (count > e->height - e->next_row || pitch < static_cast<size_t>(e->width) * 4) return rt::ERR_ILLEGAL;
    const UINT row_bytes = e->width * (e->alpha ? 4 : 3);
    for (uint32_t done = 0; done < count;) {
        const uint8_t* from = rows + pitch * done;
        uint32_t band;
        HRESULT hr;
        if (e->alpha) {
            // Rows as they are, as many as WritePixels can count.
            uint64_t limit = pitch <= UINT_MAX ? (UINT_MAX - row_bytes) / pitch + 1 : 1;
            band = count - done < limit ? count - done : static_cast<uint32_t>(limit);
            UINT stride = band > 1 ? static_cast<UINT>(pitch) : row_bytes;
            hr = e->frame->WritePixels(band, stride, static_cast<UINT>(pitch * (band - 1) + row_bytes),
                                       const_cast<BYTE*>(from));
        } else {
            band = count - done < e->band_rows ? count - done : e->band_rows;
            for (uint32_t y = 0; y < band; ++y) {
                const uint8_t* in = from + pitch * y;
                uint8_t* out = e->band + static_cast<size_t>(row_bytes) * y;
                for (uint32_t x = 0; x < e->width; ++x, in += 4, out += 3) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                }
            }
            hr = e->frame->WritePixels(band, row_bytes, row_bytes * band, e->band);
        }
        if (FAILED(hr)) {
            e->failed = true;
            return rt::ERR_BAD_FILE;
        }
        e->next_row += band;
        done += band;
    }
    return rt::ERR_NONE;
}

int32_t wic_close_encoder(PictureEncoder* e, bool complete) {
    if (e == nullptr) return rt::ERR_NONE;
    int32_t result = rt::ERR_NONE;
    if (complete) {
        bool written = !e->failed && e->next_row == e->height && SUCCEEDED(e->frame->Commit()) &&
                       SUCCEEDED(e->encoder->Commit()) && !e->sink->failed();
        if (!written) result = rt::ERR_BAD_FILE;
    }
    encoder_free(e);
    return result;
}

}  // namespace

const PictureCodec wic_codec = {
    "Windows Imaging Component",
    wic_open,
    wic_read_rows,
    wic_close_decoder,
    wic_writes,
    wic_open_encoder,
    wic_write_rows,
    wic_close_encoder,
};

}  // namespace gfx
