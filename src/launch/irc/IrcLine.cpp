/*
 * Reads one IRC line into prefix, command and parameters through a ByteReader, and flattens
 * outgoing text to one line.
 */
#include "launch/irc/IrcLine.h"

#include "foundation/data/ByteReader.h"

namespace {

void SkipBlanks(ByteReader& reader) {
    uint8_t c = 0;
    while (reader.PeekU8(c) && c == ' ' && reader.Skip(1)) {
    }
}

// The bytes up to the next blank (consumed with the blanks after it).
std::string_view Word(ByteReader& reader) {
    const std::string_view rest = reader.Rest();
    const size_t blank = rest.find(' ');
    std::string_view word;
    if (!reader.ReadView(blank == std::string_view::npos ? rest.size() : blank, word)) return {};
    SkipBlanks(reader);
    return word;
}

}  // namespace

std::string_view IrcMessage::Nick() const {
    const std::string_view p(prefix);
    // A prefix without '!' or '@', such as a server name, comes back whole. The view points into
    // prefix.
    return p.substr(0, p.find_first_of("!@"));
}

std::string_view IrcMessage::Param(size_t i) const {
    return i < params.size() ? std::string_view(params[i]) : std::string_view();
}

bool ParseIrcLine(std::string_view line, IrcMessage& out) {
    out = {};
    ByteReader reader(line);
    SkipBlanks(reader);
    uint8_t c = 0;
    if (reader.PeekU8(c) && c == ':') {
        (void)reader.Skip(1);
        out.prefix = Word(reader);
    }
    out.command = Word(reader);
    if (out.command.empty()) return false;
    for (char& ch : out.command)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // ":bob!u@h privmsg #x :hi there" gives PRIVMSG with "#x" and "hi there". A colon counts as
    // the trailing mark only at the start of a parameter; a bare one adds an empty parameter, and
    // blanks at the line's end add none.
    while (!reader.AtEnd()) {
        if (reader.PeekU8(c) && c == ':') {
            (void)reader.Skip(1);
            out.params.emplace_back(reader.Rest());
            break;
        }
        out.params.emplace_back(Word(reader));
    }
    return true;
}

std::string IrcCleanLine(std::string_view text) {
    // Cuts at 510 bytes, leaving two of the 512 for CR LF.
    std::string line(text.substr(0, kIrcMaxLine - 2));
    for (char& ch : line)
        if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
    return line;
}
