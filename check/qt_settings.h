// Mod Organizer 2's ModOrganizer.ini as Qt's QSettings writes it, read as
// Qt reads it, not as Windows' settings reader would (which takes the
// file's bytes in the ANSI code page and knows nothing of Qt's escapes).
//
// How QSettings writes a value in an ini file:
// - A QString: Qt 5 (no codec set, as Mod Organizer leaves it) writes each
//   character below 0x20 or from 0x7F up as "\x" and the lowercase hex of
//   its UTF-16 code unit, unpadded ("Моды" is "\x41c\x43e\x434\x44b"); a
//   hex digit right after such an escape is escaped too ("\x44b\x31" for
//   "ы1"). Qt 6 writes those characters as raw UTF-8 instead.
// - A QByteArray (Mod Organizer keeps selected_profile and gamePath so, as
//   UTF-8): "@ByteArray(" and the bytes, each byte from 0x7F up escaped as
//   "\x" and its hex ("\xd0\x9c" for "М"), in Qt 5 and 6 alike.
// - Either: a backslash and a double quote are escaped with a backslash;
//   \a \b \f \n \r \t \v and \0 stand for those controls; a value holding
//   ';', ',' or '=', or starting or ending in a blank, is put in double
//   quotes.
// Qt's reader takes every hex digit after "\x" into one code unit.
#pragma once

#include <string>

namespace corvane::check {

// The value of key in [section] of text, the ini file's bytes, unescaped,
// in UTF-8; "" when it is not there. A byte array's bytes are taken as
// UTF-8, as Mod Organizer writes them.
std::string QtSettingsValue(const std::string& text, const std::string& section, const std::string& key);

}  // namespace corvane::check
