// The platform-neutral part of the editor window: waiting on the plug-in, screen captures and
// their PNG files.

#include "EditorWindow.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace testhost
{
namespace
{
// PNG stores its integers with the most significant byte first, so the shifts fix the order
// whatever the machine's own is: 800 (0x320) becomes the bytes 0, 0, 3, 32.
void appendBigEndian (std::vector<unsigned char>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((unsigned char) (value >> shift));
}

// A chunk is length, type, data, checksum. The length counts the data alone, but the CRC covers
// type and data, which is why those two are joined in body first. With empty data the length is 0
// and the CRC covers just the type.
void appendChunk (std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    appendBigEndian (out, (uint32_t) data.size());
    std::vector<unsigned char> body (type, type + 4);
    body.insert (body.end(), data.begin(), data.end());
    out.insert (out.end(), body.begin(), body.end());
    appendBigEndian (out, (uint32_t) crc32 (0, body.data(), (uInt) body.size()));
}
} // namespace

bool EditorWindow::pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        // Asks once more after the deadline, because the last pump may have made the condition
        // true.
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        pump (std::chrono::milliseconds (5));
    }
    return true;
}

void EditorWindow::detachView()
{
    if (plugView)
    {
        // The view is told of its removal while the frame and our reference still exist. Clearing
        // plugView afterwards makes a second call do nothing.
        if (attached)
            plugView->removed();
        plugView->setFrame (nullptr);
        plugView = {};
        attached = false;
    }
}

// Pumps and captures at least once, even with a zero timeout. The last capture comes back whether
// or not it satisfied the predicate, so the caller has to check it.
Capture EditorWindow::waitFor (const std::function<bool (const Capture&)>& predicate, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    Capture last;
    do
    {
        pump (std::chrono::milliseconds (20));
        last = capture();
        if (!last.pixels.empty() && predicate (last))
            break;
    } while (std::chrono::steady_clock::now() < end);
    return last;
}

bool Capture::savePng (const std::string& path) const
{
    std::vector<unsigned char> raw;
    // Each row takes one filter byte plus three bytes per pixel: 100 x 50 pixels need 50 * 301 =
    // 15050 bytes.
    raw.reserve ((size_t) height * ((size_t) width * 3 + 1));
    for (int y = 0; y < height; ++y)
    {
        raw.push_back (0); // no filter
        for (int x = 0; x < width; ++x)
        {
            const auto p = at (x, y);
            raw.push_back ((unsigned char) red (p));
            raw.push_back ((unsigned char) green (p));
            raw.push_back ((unsigned char) blue (p));
        }
    }

    // compressedSize goes into compress2 as the buffer's capacity and comes out as the bytes used,
    // hence the resize afterwards.
    auto compressedSize = compressBound ((uLong) raw.size());
    std::vector<unsigned char> compressed (compressedSize);
    if (compress2 (compressed.data(), &compressedSize, raw.data(), (uLong) raw.size(), 9) != Z_OK)
        return false;
    compressed.resize (compressedSize);

    std::vector<unsigned char> header;
    appendBigEndian (header, (uint32_t) width);
    appendBigEndian (header, (uint32_t) height);
    header.insert (header.end(), { 8, 2, 0, 0, 0 }); // 8-bit RGB, not interlaced

    std::vector<unsigned char> file{ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    appendChunk (file, "IHDR", header);
    appendChunk (file, "IDAT", compressed);
    appendChunk (file, "IEND", {});

    auto* out = std::fopen (path.c_str(), "wb");
    if (out == nullptr)
        return false;
    const auto written = std::fwrite (file.data(), 1, file.size(), out);
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also reports errors from flushing buffered data.
    return std::fclose (out) == 0 && written == file.size();
}

// Sums the differences per channel: (250, 10, 0) against (255, 0, 0) gives 5 + 10 + 0 = 15.
int colourDistance (uint32_t pixel, int r, int g, int b)
{
    return std::abs (Capture::red (pixel) - r) + std::abs (Capture::green (pixel) - g)
           + std::abs (Capture::blue (pixel) - b);
}

} // namespace testhost
