// The picture decoder behind the player photo and the livery (and every PNG texture), on any
// bytes held in a memory file, so nothing touches the disk. What it accepts must be whole RGBA
// pixels within the asked size.
#include "platform/gallery/GalleryPicker.h"
#include <algorithm>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = memfd_create("picture", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    for (int maxSize : {0, 64}) {
        std::string why;
        auto t = platform::GalleryPicker::LoadImageAtPath(path, maxSize, &why);
        if (!t) return 0;
        if (t->width <= 0 || t->height <= 0 || t->pixels.size() != (size_t)t->width * t->height * 4) std::abort();
        if (maxSize > 0 && std::max(t->width, t->height) > maxSize) std::abort();
    }
    return 0;
}
