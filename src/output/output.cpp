// The output kit: PNG through libpng, WAV by hand.
#include "output/output.h"

#include <png.h>

#include <csetjmp>

#include "files/whole_file.h"

namespace {

// Encodes pictures and sound into byte vectors. For a picture, the callbacks collect libpng's
// output in a PngSink, encode_png prepares the writer and its row pointers, and run_png_writer
// makes the calls that may jump out on an error. write_png then hands the finished bytes to
// write_whole_file. Sound needs no library: wav_bytes lays down a 44-byte header and then the
// samples, with put_le fixing the byte order.
struct PngSink {
    std::vector<uint8_t>* bytes;
    std::string message;  // libpng's, when it gives up
};

// libpng hands over its output piece by piece in file order, so appending is enough.
extern "C" void png_sink_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes->insert(sink->bytes->end(), data, data + size);
}

// There is nothing to flush, but with a null callback libpng would fall back to its own, which
// takes the io pointer for a FILE*.
extern "C" void png_sink_flush(png_structp) {}

// libpng requires that an error handler does not return. The text is copied into the sink first,
// then the jump lands at the setjmp in run_png_writer, which returns false.
extern "C" void png_sink_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->message = message != nullptr ? message : "";
    png_longjmp(png, 1);
}

extern "C" void png_sink_warning(png_structp, png_const_charp) {}

// Lowest byte first: 0x1234 in 2 bytes goes out as 34 12.
void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// libpng's calls; false when it gave up. Only plain values live across its longjmp.
bool run_png_writer(png_structp png, png_infop info, png_bytep* rows, png_uint_32 width, png_uint_32 height,
                    int colour_type) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

// The file is made in memory, so that the only write that can fail is the file's own, and
// its error is the system's.
bool encode_png(int width, int height, int channels, const uint8_t* pixels, std::vector<uint8_t>& bytes,
                std::string& error) {
    bytes.clear();
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || pixels == nullptr) {
        error = "empty or inconsistent picture";
        return false;
    }
    PngSink sink{&bytes, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_sink_error, png_sink_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // Covers both failures: without a writer the pointer is null and nothing is freed; without
        // an info struct the writer alone is.
        png_destroy_write_struct(&png, nullptr);
        error = "cannot start the PNG writer";
        return false;
    }
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // The cast is there because libpng's row type is not const; writing only reads the rows.
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(pixels + y * stride);
    png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
    const bool ok =
        run_png_writer(png, info, rows.data(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                       channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
    png_destroy_write_struct(&png, &info);
    // On this path bytes may already hold the start of a file, so callers must go by the return
    // value.
    if (!ok) error = "the PNG writer failed: " + sink.message;
    return ok;
}

bool encode_png(const RgbImage& image, std::vector<uint8_t>& bytes, std::string& error) {
    // The cast makes the product a size_t; a 320 x 200 picture must hold exactly 192000 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
        bytes.clear();
        error = "empty or inconsistent picture";
        return false;
    }
    return encode_png(image.width, image.height, 3, image.rgb.data(), bytes, error);
}

bool write_png(const std::string& path, const RgbImage& image, std::string& error) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!encode_png(image, bytes, why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    return write_whole_file(path, bytes.data(), bytes.size(), error);
}

std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& stereo, int rate) {
    const uint64_t data_bytes = 2 * static_cast<uint64_t>(stereo.size());
    // The RIFF size field stores 36 + data_bytes in 32 bits, so 4294967259 data bytes are the most
    // it can describe.
    if (data_bytes > 0xFFFFFFFFull - 36) return {};
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + data_bytes);
    const uint8_t riff[4] = {'R', 'I', 'F', 'F'}, wave[8] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    bytes.insert(bytes.end(), riff, riff + 4);
    // Counts what follows this field. One second at 44100 Hz is 88200 samples or 176400 data
    // bytes, which gives 176436 here.
    put_le(bytes, 36 + data_bytes, 4);
    bytes.insert(bytes.end(), wave, wave + 8);
    put_le(bytes, 16, 4);  // fmt chunk size
    put_le(bytes, 1, 2);   // PCM
    put_le(bytes, 2, 2);   // channels
    put_le(bytes, static_cast<uint64_t>(rate), 4);
    put_le(bytes, static_cast<uint64_t>(rate) * 4, 4);  // bytes a second
    put_le(bytes, 4, 2);                                // bytes a sample frame
    put_le(bytes, 16, 2);                               // bits
    const uint8_t data[4] = {'d', 'a', 't', 'a'};
    bytes.insert(bytes.end(), data, data + 4);
    put_le(bytes, data_bytes, 4);
    for (int16_t s : stereo) put_le(bytes, static_cast<uint16_t>(s), 2);
    return bytes;
}
