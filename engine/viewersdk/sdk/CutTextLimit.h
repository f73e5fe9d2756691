// The client clipboard limit of the "MaxCutText" parameter: how many bytes of
// a text make up at most a given number of UTF-8 characters. Plain function;
// any thread.
#ifndef QOVVIEWERSDK_CUTTEXTLIMIT_H
#define QOVVIEWERSDK_CUTTEXTLIMIT_H

#include <cstdint>

namespace qovviewersdk {

// The byte length of the longest prefix of text[0, length) holding at most
// maxCharacters UTF-8 characters; all `length` bytes when maxCharacters is 0
// or below. Counting stops at the first sequence that is not UTF-8 (a lead
// byte with 1 or more than 4 leading one bits, a sequence running past the
// end, or a continuation byte not 10xxxxxx): the prefix ends before it. A
// null text or a length of 0 or below gives 0.
int32_t cutTextSendLength(const char* text, int32_t length, int32_t maxCharacters);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_CUTTEXTLIMIT_H
