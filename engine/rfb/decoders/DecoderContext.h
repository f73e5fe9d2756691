// rfb::DecoderContext: what a decoder needs of the message reader that runs
// it, and no more: the image buffer the connection's decoders share, and the
// dialect the connection speaks. The input stream and the drawing target
// come with each readRect call. The reader implements it and creates the
// decoders, so the decoders need not know the reader. Viewer thread only.
#ifndef RFB_DECODERCONTEXT_H
#define RFB_DECODERCONTEXT_H

namespace rfb {

class DecoderContext {
 public:
  // The decoders' shared pixel buffer: requested pixels cut to an ideal
  // size, raised to required pixels; never shrinks, contents not kept when
  // it grows. *nPixels (when not null) gets its capacity in pixels. Throws
  // rfb::ProtocolError when required pixels cannot be held.
  virtual void* getImageBuf(int bytesPerPixel, int required, int requested = 0,
                            int* nPixels = nullptr) = 0;

  // True when the connection speaks the framed 4.x dialect.
  virtual bool isVersion4OrLater() const = 0;

 protected:
  // Never deleted through this interface: the reader owns its decoders.
  ~DecoderContext() {}
};

}  // namespace rfb

#endif  // RFB_DECODERCONTEXT_H
