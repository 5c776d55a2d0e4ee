// SPDX-License-Identifier: MIT
// The readers and writers, one per format, behind open_picture and
// open_picture_writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pictures/pictures.hpp"

namespace zorvek::pictures {

// Each takes the source positioned at the file's first byte.
std::unique_ptr<PictureReader> open_png(std::unique_ptr<BufferedSource> source, const std::string& name,
                                        const ReadOptions& options);
std::unique_ptr<PictureReader> open_netpbm(std::unique_ptr<BufferedSource> source, const std::string& name,
                                           const ReadOptions& options);
std::unique_ptr<PictureReader> open_jpeg(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options);
std::unique_ptr<PictureReader> open_tiff(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options);
std::unique_ptr<PictureReader> open_webp(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options);
std::unique_ptr<PictureReader> open_gif(std::unique_ptr<BufferedSource> source, const std::string& name,
                                        const ReadOptions& options);
std::unique_ptr<PictureReader> open_bmp(std::unique_ptr<BufferedSource> source, const std::string& name,
                                        const ReadOptions& options);
#ifdef ZORVEK_PICTURES_HEIF
// HEIC and AVIF alike.
std::unique_ptr<PictureReader> open_heif(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options);
#endif

// The orientation an EXIF block records (1 to 8), 1 when it records none or
// cannot be read. The block is TIFF data, with or without the "Exif\0\0"
// that JPEG's APP1 segment puts before it.
unsigned exif_orientation(const std::uint8_t* data, std::size_t size);

std::unique_ptr<PictureWriter> open_png_writer(std::uint32_t width, std::uint32_t height, std::FILE* out,
                                               const std::string& name);
std::unique_ptr<PictureWriter> open_pbm_writer(std::uint32_t width, std::uint32_t height, std::FILE* out);

}  // namespace zorvek::pictures
