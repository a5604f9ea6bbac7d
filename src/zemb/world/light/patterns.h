// The pictures each capture mode projects, and how they are decoded (docs/virtual.md, "Pattern
// pictures", gives every mode's sequence). Every mode is built from the same parts: a binary code of the
// half fringe period, read either against a threshold or against its own inverse, and N phase-shifted
// cosine fringes of one period. The modes differ in which parts they take and in their sizes, as a
// camera maker trades pictures (time) against noise and against the errors of light that reaches a
// surface from other surfaces:
//
//   Fast                 Gray bits of the half period, 3 phase steps of the coarse period 20 (fewer bits);
//                        no lit or dark picture: the bits are read against the fringes' mean.
//   Normal               lit, dark, Gray bits of the half period, 4 phase steps of period 10.
//   Ultra                lit, dark, Gray bits, 8 phase steps of the fine period 6.
//   Robust               each Gray bit followed by its inverse, read against each other; 4 steps, period 10.
//   AntiInterReflection  logical XOR codes (each Gray bit XOR the finest, which is projected as it is):
//                        every code picture is then of high frequency, so light from other surfaces adds
//                        about half its fully lit level to it whatever the bit; read against the fringes'
//                        mean, which carries the same half; 6 phase steps of the finest period, 4:
//                        near a concave corner only the other face's light from within about a
//                        period of the corner fails to cancel out of the phase.
//
// The code counts half periods, so that it tells, besides the period, in which half of it a column lies:
// the phase then picks the period whose middle is nearest, and a little noise on a phase near its wrap
// (or a code bit misread where it changes) cannot shift the column by a whole period.
#pragma once

#include <cmath>

#include "zemb/types.h"

namespace zemb {

// What one picture projects at projector column c (the patterns are vertical stripes: the row does not
// matter). `index` is a Gray bit (0 the least significant) or a phase step.
enum class PictureKind {
    Lit,          // 1 everywhere
    Dark,         // 0 everywhere
    Gray,         // bit `index` of the Gray code of floor(c / code_step)
    GrayInverse,  // 1 less that bit
    GrayXor,      // that bit XOR the code's least significant bit
    Phase,        // 0.5 + 0.5 cos(2 pi (c / period - index / phase_steps))
};

struct Picture {
    PictureKind kind;
    int index;
};

// What the code bits are read against.
enum class CodeThreshold {
    LitAndDark,  // halfway between the lit and the dark picture
    FringeMean,  // the mean of the phase pictures (the same half way, with no pictures of its own)
    Inverse,     // each bit's inverse picture
};

class PatternSet {
public:
    // Projectors up to 20,480 columns: Robust's 12 bit pairs and 4 phase steps are the most pictures.
    static constexpr int kMaxPictures = 28;

    PatternSet(Zemb::CaptureMode mode, int projector_width);

    Zemb::CaptureMode mode() const { return mode_; }
    const char* mode_name() const;
    double period() const { return period_; }        // projector columns per fringe
    double code_step() const { return period_ / 2; }  // projector columns per code value
    int phase_steps() const { return phase_steps_; }
    int gray_bits() const { return gray_bits_; }
    bool lit_and_dark() const { return lit_and_dark_; }
    bool xor_code() const { return xor_code_; }
    CodeThreshold threshold() const { return threshold_; }

    int count() const { return first_phase() + phase_steps_; }
    // Pictures 0 and 1 are lit and dark where the mode has them; then the code, most significant bit
    // first (a bit and its inverse side by side); then the phase steps.
    int first_code() const { return lit_and_dark_ ? 2 : 0; }
    int code_pictures() const { return threshold_ == CodeThreshold::Inverse ? 2 * gray_bits_ : gray_bits_; }
    int first_phase() const { return first_code() + code_pictures(); }
    Picture picture(int k) const;

private:
    Zemb::CaptureMode mode_;
    double period_;
    int phase_steps_;
    int gray_bits_;
    bool lit_and_dark_;
    bool xor_code_;
    CodeThreshold threshold_;
};

// The projector's relative intensity (0 .. 1) of picture k of `set` at projector column `column`, for
// whatever needs a pattern's light away from the renderer's lanes, such as the light bounced off other
// surfaces, which carries their columns' values; the lanes take the same parts below.
double pattern_intensity(const PatternSet& set, int k, double column);

// The parts of every picture's intensity, written for loops over lanes as well.
// The Gray code of the half period that a column lies in; `per_step` is 1 / code_step.
inline int gray_code_at(double column, double per_step) {
    const int step = int(std::floor(column * per_step));
    return step ^ (step >> 1);
}

// A code picture's value (0 or 1) where the Gray code is `gray`.
inline int code_bit(Picture p, int gray) {
    const int flip = p.kind == PictureKind::GrayInverse ? 1 : 0;
    const int with_base = p.kind == PictureKind::GrayXor && p.index > 0 ? 1 : 0;
    return (((gray >> p.index) ^ (gray & with_base)) & 1) ^ flip;
}

// A phase picture's value where the fringe's phase has this cosine and sine and the step's shift has
// these: 0.5 + 0.5 cos(phase - shift).
inline double fringe_value(double cosine, double sine, double shift_cosine, double shift_sine) {
    return 0.5 + 0.5 * (cosine * shift_cosine + sine * shift_sine);
}

}  // namespace zemb
