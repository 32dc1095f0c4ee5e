// PNG files of RGB pictures, through libpng.
#include "png_file/png_file.h"

#include <png.h>

#include <csetjmp>

#include "files/whole_file.h"

namespace {

// Turns an RgbImage into PNG bytes in memory, then into a file. encode_png checks the picture,
// points libpng at a PngSink and lets run_png_writer make the calls that may jump out on an error.
// write_png passes the result to write_whole_file. Both public functions accept a null error
// pointer.
struct PngSink {
    std::vector<uint8_t>* bytes;
    std::string message;  // libpng's, when it gives up
};

extern "C" void png_sink_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes->insert(sink->bytes->end(), data, data + size);
}

// Must exist even though it does nothing: given null, libpng would use its own flush on the io
// pointer as if it were a FILE*.
extern "C" void png_sink_flush(png_structp) {}

// Must not return to libpng. It saves the message, then jumps to the setjmp in run_png_writer.
extern "C" void png_sink_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->message = message != nullptr ? message : "";
    png_longjmp(png, 1);
}

extern "C" void png_sink_warning(png_structp, png_const_charp) {}

// libpng's calls; false when it gave up. Only plain values live across its longjmp.
bool run_png_writer(png_structp png, png_infop info, png_bytep* rows, png_uint_32 width, png_uint_32 height) {
    // Returns 0 when first called and 1 when png_sink_error jumps back here.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

// The file is made in memory, so that the only write that can fail is the file's own, and
// its error is the system's.
bool encode_png(const RgbImage& image, std::vector<uint8_t>& bytes, std::string* error) {
    bytes.clear();
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
        if (error) *error = "empty or inconsistent picture";
        return false;
    }
    PngSink sink{&bytes, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_sink_error, png_sink_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // Accepts a null writer, so one call serves whichever of the two creations failed.
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "cannot start the PNG writer";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    // Rows point straight into the picture, width * 3 bytes apart: at width 320, row 2 starts at
    // byte 1920. The picture must stay unchanged until the writer is done.
    for (int y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.rgb.data() + static_cast<size_t>(y) * image.width * 3);
    png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
    const bool ok = run_png_writer(png, info, rows.data(), static_cast<png_uint_32>(image.width),
                                   static_cast<png_uint_32>(image.height));
    png_destroy_write_struct(&png, &info);
    // The sink outlives the jump because it belongs to this function, not to run_png_writer.
    if (!ok && error) *error = "the PNG writer failed: " + sink.message;
    return ok;
}

bool write_png(const std::string& path, const RgbImage& image, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string why;
    // Encoding comes first, so a bad picture never reaches the file at path.
    if (!encode_png(image, bytes, &why)) {
        if (error) *error = "cannot write " + path + ": " + why;
        return false;
    }
    // A local string takes the reason because the caller's pointer may be null; it is passed on
    // without a further prefix.
    if (write_whole_file(path, bytes.data(), bytes.size(), why)) return true;
    if (error) *error = why;
    return false;
}
