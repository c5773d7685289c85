#pragma once

namespace lumiro
{
// Resamples one cycle of a loop to another number of samples, for a loop that
// moves to another sample rate. The loop is periodic, so the kernel wraps
// around its ends and the new cycle joins its own start without a seam; its
// length in seconds is kept to within a sample by the caller's rounding.
//
// A Kaiser-windowed sinc (24 zero crossings each side, beta 9), low-passed at
// 94 % of the lower of the two Nyquist frequencies, summed in double. Measured:
// a tone below 77 % of that Nyquist frequency comes out within 2e-5 of itself
// (-95 dB), one just past it is down 62 dB, further out more than 100 dB. It
// takes about a second per minute of one channel at 44.1 or 48 kHz.
namespace loop_resampler
{
// in: inLength samples; out: outLength samples. Both lengths at least 1.
void resample(const float* in, int inLength, float* out, int outLength);
} // namespace loop_resampler

} // namespace lumiro
