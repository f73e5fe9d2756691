// Destructive tokenising of a writable text. Each function takes a cursor
// into the text, cuts the text in place with a NUL at the end of the token
// that starts at the cursor, moves the cursor past the separator (or sets it
// to null after the last token), and returns the token. A null cursor (or a
// cursor holding null) gives null. The text must outlive the tokens.
#ifndef PLAT_TOKENISE_H
#define PLAT_TOKENISE_H

namespace plat {

// The token ends at the next `separator` character.
char* nextToken(char** cursor, char separator);

// The token ends at the next character that is any of `separators`
// (null or empty: the rest of the text is the last token).
char* cutAtAnyOf(char** cursor, const char* separators);

// The token ends where the string `separator` begins; the cursor moves past
// the whole separator. A null or empty separator matches nowhere.
char* cutAtString(char** cursor, const char* separator);

}  // namespace plat

#endif  // PLAT_TOKENISE_H
