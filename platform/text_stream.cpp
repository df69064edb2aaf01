// DOS text-mode reading: CR LF, a lone CR and a lone LF each end a line (read as one LF), and a
// byte 26 ends the file.
#include "platform/dos.h"

namespace {

constexpr size_t kTextChunkSize = 64 * 1024;
constexpr char kEndOfText = 26;

// Makes sure an unread byte is in the buffer; false when the text is over or a read failed (the
// stream's failed is then set).
bool fill_buffer(DosTextStream& stream) {
    if (stream.position < stream.buffer.size())
        return true;
    if (stream.at_end || stream.file_read_whole) {
        stream.at_end = true;
        return false;
    }
    stream.buffer.resize(kTextChunkSize);
    stream.position = 0;
    long count = dos_read(stream.file, stream.buffer.data(), stream.buffer.size());
    if (count <= 0) {
        stream.failed = stream.failed || count < 0;
        stream.file_read_whole = count == 0;
        stream.buffer.clear();
        stream.at_end = true;
        return false;
    }
    // A short read comes only at the end of the file: no read is needed to learn that.
    stream.file_read_whole = static_cast<size_t>(count) < stream.buffer.size();
    stream.buffer.resize(static_cast<size_t>(count));
    if (stream.on_read)
        stream.on_read(stream.buffer.data(), stream.buffer.size());
    return true;
}

}  // namespace

bool dos_read_text_piece(DosTextStream& stream, char* piece, size_t size) {
    size_t length = 0;
    return dos_read_text_piece(stream, piece, size, length);
}

bool dos_read_text_piece(DosTextStream& stream, char* piece, size_t size, size_t& length) {
    length = 0;
    while (length + 1 < size && fill_buffer(stream)) {
        char c = stream.buffer[stream.position++];
        // Files from older Macs and some mailers end their lines with CR alone: such a line is a
        // line of its own, never glued to the next one.
        if (c == '\r') {
            if (fill_buffer(stream) && stream.buffer[stream.position] == '\n')
                continue;
            c = '\n';
        }
        if (c == kEndOfText) {
            stream.buffer.clear();
            stream.position = 0;
            stream.at_end = true;
            break;
        }
        piece[length++] = c;
        if (c == '\n')
            break;
    }
    if (size > 0)
        piece[length] = '\0';
    // A failed read ends the stream, so failed here means this piece was cut short by it.
    return length > 0 && !stream.failed;
}
