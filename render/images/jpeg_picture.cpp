#include "render/images/jpeg_picture.h"

// The library's headers need <cstdio> first.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "host/base/bytes.h"
#include "render/images/bmp_plot.h"
#include "render/images/grey_rows.h"

namespace {

constexpr size_t kBmpHeaders = 54;

// The library's memory for one picture (tables, progressive coefficients):
// beyond this it fails as out of memory instead of asking for more.
constexpr long kLibraryMemory = 1L << 30;

// ---- Plain C structures: everything the library's error jump can cross ----

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

struct JpegMemorySource {
  jpeg_source_mgr pub;
  const JOCTET* data;
  size_t length;
};

// One operation on one picture.  Value-initialised, trivially destructible.
struct JpegJob {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_progress_mgr progress;
  const uint8_t* data;
  size_t length;
  // Decoding into a BMP: where its rows start, their length, the decoded size.
  uint8_t* rows;
  size_t row_bytes;
  JDIMENSION width, height;
  bool cmyk;
  bool grey;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void jpeg_mem_init_source(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
  src->pub.next_input_byte = src->data;
  src->pub.bytes_in_buffer = src->length;
}

// Called only when the data has run out: warn, then end the picture.
boolean jpeg_mem_fill_input(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void jpeg_mem_skip_input(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  const size_t n = static_cast<size_t>(count) < src->bytes_in_buffer ? static_cast<size_t>(count) : src->bytes_in_buffer;
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

void jpeg_mem_term_source(j_decompress_ptr) {}

void jpeg_memory_src(j_decompress_ptr cinfo, const uint8_t* data, size_t length) {
  auto* src = static_cast<JpegMemorySource*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
  src->pub.init_source = jpeg_mem_init_source;
  src->pub.fill_input_buffer = jpeg_mem_fill_input;
  src->pub.skip_input_data = jpeg_mem_skip_input;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = jpeg_mem_term_source;
  src->data = data;
  src->length = length;
  src->pub.next_input_byte = data;
  src->pub.bytes_in_buffer = length;
  cinfo->src = &src->pub;
}

void jpeg_trace_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  trace_printf("jpeg: %s\n", text);
}

[[noreturn]] void jpeg_error_exit_jump(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// A picture of endless scans would take endless time.
void jpeg_count_scans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kJpegMaxScans) ERREXIT1(cinfo, JERR_BAD_SCAN_SCRIPT, d->input_scan_number);
}

// ---- Steps run under the guard: no C++ objects with destructors ----------

using JpegStep = void (*)(JpegJob*);

// The one place that catches the library's errors.  It and every step it runs
// hold no object with a destructor, so the jump back from the error handler
// leaves nothing undone.  Answers 1 when the step ran to its end.
int jpeg_guarded(JpegJob* job, JpegStep step) {
  if (setjmp(job->err.jump)) return 0;
  step(job);
  return 1;
}

void step_open(JpegJob* job) {
  j_decompress_ptr cinfo = &job->cinfo;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kLibraryMemory;
  job->progress.progress_monitor = jpeg_count_scans;
  cinfo->progress = &job->progress;
  jpeg_memory_src(cinfo, job->data, job->length);
  jpeg_read_header(cinfo, TRUE);
}

void step_plan_output(JpegJob* job) {
  j_decompress_ptr cinfo = &job->cinfo;
  job->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  // Grey pictures come out as the decoder's own sample rows (no colour
  // step, no copy through its buffers), spread to three bytes here.
  job->grey = cinfo->jpeg_color_space == JCS_GRAYSCALE && cinfo->num_components == 1;
  cinfo->raw_data_out = job->grey ? TRUE : FALSE;
  cinfo->out_color_space = job->cmyk ? JCS_CMYK : (job->grey ? JCS_GRAYSCALE : JCS_EXT_BGR);
  jpeg_calc_output_dimensions(cinfo);
  job->width = cinfo->output_width;
  job->height = cinfo->output_height;
}

// Output this large goes past the caches: its rows are streamed to memory.
constexpr uint64_t kStreamedBmp = uint64_t{16} << 20;

// A grey picture's rows, a strip of whole blocks at a time, as the decoder
// leaves them: each row spread to three bytes straight into the BMP.
void decode_grey(JpegJob* job) {
  j_decompress_ptr cinfo = &job->cinfo;
  const jpeg_component_info* comp = &cinfo->comp_info[0];
  const auto strip_rows = static_cast<JDIMENSION>(comp->v_samp_factor * comp->DCT_scaled_size);
  const auto strip_width = static_cast<JDIMENSION>(comp->width_in_blocks * comp->DCT_scaled_size);
  if (strip_width < job->width) ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  JSAMPARRAY strip =
      (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, strip_width, strip_rows);
  JSAMPARRAY planes[1] = {strip};
  const bool streaming = uint64_t{job->row_bytes} * job->height > kStreamedBmp;
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION first = cinfo->output_scanline;
    const JDIMENSION got = jpeg_read_raw_data(cinfo, planes, strip_rows);
    if (got == 0) ERREXIT(cinfo, JERR_CANT_SUSPEND);  // the memory source never suspends
    for (JDIMENSION k = 0; k < got && first + k < job->height; ++k)
      grey_row_to_bgr(strip[k], job->rows + (job->height - 1 - first - k) * job->row_bytes, job->width, streaming);
  }
  grey_rows_done();
}

void step_decode(JpegJob* job) {
  j_decompress_ptr cinfo = &job->cinfo;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != job->width || cinfo->output_height != job->height ||
      cinfo->output_components != (job->cmyk ? 4 : (job->grey ? 1 : 3)))
    ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  if (job->grey) {
    decode_grey(job);
    jpeg_finish_decompress(cinfo);
    return;
  }
  JSAMPARRAY line = nullptr;
  if (job->cmyk)
    line = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, job->width * 4, 1);
  while (cinfo->output_scanline < cinfo->output_height) {
    // The first row decoded is the last row of the BMP.
    uint8_t* out = job->rows + (job->height - 1 - cinfo->output_scanline) * job->row_bytes;
    if (!job->cmyk) {
      JSAMPROW row = out;
      jpeg_read_scanlines(cinfo, &row, 1);
      continue;
    }
    jpeg_read_scanlines(cinfo, line, 1);
    const JSAMPLE* in = line[0];
    for (JDIMENSION x = 0; x < job->width; ++x, in += 4, out += 3) {
      const unsigned k = in[3];
      out[0] = static_cast<uint8_t>(in[2] * k / 255);
      out[1] = static_cast<uint8_t>(in[1] * k / 255);
      out[2] = static_cast<uint8_t>(in[0] * k / 255);
    }
  }
  jpeg_finish_decompress(cinfo);
}

// ---- Around the guard ------------------------------------------------------

void job_init(JpegJob* job, const uint8_t* data, size_t length) {
  std::memset(job, 0, sizeof *job);
  job->data = data;
  job->length = length;
  job->cinfo.err = jpeg_std_error(&job->err.pub);
  job->err.pub.error_exit = jpeg_error_exit_jump;
  job->err.pub.output_message = jpeg_trace_message;
}

void write_bmp_headers(uint8_t* b, uint32_t width, uint32_t height, size_t row_bytes) {
  const uint64_t image = uint64_t{row_bytes} * height;
  std::memset(b, 0, kBmpHeaders);
  b[0] = 'B';
  b[1] = 'M';
  put_le32(b + 2, static_cast<uint32_t>(kBmpHeaders + image));
  put_le32(b + 10, kBmpHeaders);
  put_le32(b + 14, 40);
  put_le32(b + 18, width);
  put_le32(b + 22, height);
  put_le16(b + 26, 1);
  put_le16(b + 28, 24);
  put_le32(b + 34, static_cast<uint32_t>(((24 * uint64_t{width} + 31) & ~uint64_t{31}) / 8 * height));
}

}  // namespace

void jpeg_read_size(const uint8_t* data, size_t length, int32_t* width, int32_t* height) {
  *width = *height = 0;
  JpegJob job_block;
  JpegJob* job = &job_block;
  job_init(job, data, length);
  if (jpeg_guarded(job, step_open)) {
    *width = static_cast<int32_t>(job->cinfo.image_width << 9);
    *height = static_cast<int32_t>(job->cinfo.image_height << 9);
  }
  jpeg_destroy_decompress(&job->cinfo);
}

Err jpeg_to_bmp(const uint8_t* data, size_t length, FlexAnchor* bmp, long* size) {
  *size = 0;
  JpegJob job_block;
  JpegJob* job = &job_block;
  job_init(job, data, length);
  Err result;
  if (jpeg_guarded(job, step_open) && jpeg_guarded(job, step_plan_output) && job->width > 0 && job->height > 0) {
    job->row_bytes = (size_t{job->width} * 3 + 3) & ~size_t{3};
    const uint64_t total = kBmpHeaders + uint64_t{job->row_bytes} * job->height;
    if (total > kJpegMaxBmp) {
      result = err_make(1, "flex2");
    } else if (!(result = flex_alloc(static_cast<long>(total), bmp))) {
      auto* b = reinterpret_cast<uint8_t*>(bmp->bytes());
      write_bmp_headers(b, job->width, job->height, job->row_bytes);
      job->rows = b + kBmpHeaders;
      // The decoder writes every row (a picture cut short ends in an
      // end-of-image marker) but not the padding at the rows' ends.
      const size_t pad = job->row_bytes - size_t{job->width} * 3;
      for (JDIMENSION y = 0; pad && y < job->height; ++y)
        std::memset(job->rows + (y + 1) * job->row_bytes - pad, 0, pad);
      if (jpeg_guarded(job, step_decode))
        *size = static_cast<long>(total);
      else
        flex_free(bmp).ignore();
    }
  }
  jpeg_destroy_decompress(&job->cinfo);
  return result;
}

Err jpeg_plot_box(const uint8_t* data, size_t length, const int32_t box[4]) {
  FlexAnchor bmp;
  long size = 0;
  QB_TRY(jpeg_to_bmp(data, length, &bmp, &size));
  if (bmp.empty()) return Err();
  Err e = bmp_plot_box(reinterpret_cast<const uint8_t*>(bmp.bytes()), static_cast<size_t>(size), box);
  return flex_free_pass(&bmp, e);
}
