// toolbase::scaledReference: the page's picture of a frame in a view of
// another size, written plainly pixel by pixel from the scaling arithmetic
// (the frame fitted whole, centred between bars, each target pixel the
// area-weighted mean of the source pixels it covers, in 24-bit fixed point),
// with no shortcut of the painter's own. Painting code is checked against
// it word for word, by the tests and by image-compare --view. A plain
// function; safe from any thread.
#ifndef TOOLBASE_SCALEDREFERENCE_H
#define TOOLBASE_SCALEDREFERENCE_H

#include <cstdint>
#include <vector>

namespace toolbase {

// The w x h picture, bars included, of the `width` x `height` frame whose
// rows start `strideWords` words apart in `frame`. A word's channels are
// the bytes at shifts 16, 8 and 0, kept in place; `mask` is ORed into every
// word and is the bars' colour.
std::vector<std::uint32_t> scaledReference(const std::uint32_t* frame, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t strideWords,
                                           std::uint32_t w, std::uint32_t h, std::uint32_t mask);

}  // namespace toolbase

#endif  // TOOLBASE_SCALEDREFERENCE_H
