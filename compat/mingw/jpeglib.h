#pragma once

// libjpeg's header as the Windows build's JPEG reader needs it. libjpeg-turbo's Windows
// configuration leaves out its `boolean` type once windows.h (whose rpcndr.h declares the same
// type) has been read; JUCE's JPEG reader includes the header after windows.h but inside a
// namespace of its own, where that declaration is not visible. The type is given here, the one
// libjpeg and Windows both use, ahead of the real header.
typedef unsigned char boolean;

#include_next <jpeglib.h>
