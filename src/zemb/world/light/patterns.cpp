/*
 * Turns a capture mode and a projector width into a numbered sequence of pictures. The constructor
 * copies the mode's constants and derives the Gray bit count; no picture list is stored, so a
 * picture's kind and index are worked out from its number on each call. Single-column intensities
 * go through the same helpers as the tile lanes, which keeps the two in step.
 */
#include "world/light/patterns.h"

#include <cmath>

#include "world/light/fringe_trig.h"

namespace zemb {

namespace {

// Filled by position in design_of, so the order of the fields matters. The Gray bit count is
// absent because it also depends on the projector's width.
struct ModeDesign {
    double period;
    int phase_steps;
    bool lit_and_dark;
    bool xor_code;
    CodeThreshold threshold;
};

// docs/virtual.md says why each mode is made so. Modes without patterns of their own (the line scans,
// which never reach a render of pictures) take Normal's.
ModeDesign design_of(Zemb::CaptureMode mode) {
    switch (mode) {
        case Zemb::CaptureMode_Fast: return {20, 3, false, false, CodeThreshold::FringeMean};
        case Zemb::CaptureMode_Ultra: return {6, 8, true, false, CodeThreshold::LitAndDark};
        case Zemb::CaptureMode_Robust: return {10, 4, false, false, CodeThreshold::Inverse};
        case Zemb::CaptureMode_AntiInterReflection: return {4, 6, false, true, CodeThreshold::FringeMean};
        default: return {10, 4, true, false, CodeThreshold::LitAndDark};
    }
}

// Folds modes without a design into Normal, so the stored mode and its name agree with the
// constants in use.
Zemb::CaptureMode own_mode(Zemb::CaptureMode mode) {
    switch (mode) {
        case Zemb::CaptureMode_Fast:
        case Zemb::CaptureMode_Ultra:
        case Zemb::CaptureMode_Robust:
        case Zemb::CaptureMode_AntiInterReflection: return mode;
        default: return Zemb::CaptureMode_Normal;
    }
}

}  // namespace

PatternSet::PatternSet(Zemb::CaptureMode mode, int projector_width) : mode_(own_mode(mode)) {
    const ModeDesign d = design_of(mode_);
    period_ = d.period;
    phase_steps_ = d.phase_steps;
    lit_and_dark_ = d.lit_and_dark;
    xor_code_ = d.xor_code;
    threshold_ = d.threshold;
    // Needs period_ set first, as code_step() reads it. Normal on 1920 columns: 1920 / 5 = 384
    // codes, log2 about 8.6, so 9 bits.
    gray_bits_ = int(std::ceil(std::log2(projector_width / code_step())));
}

const char* PatternSet::mode_name() const {
    switch (mode_) {
        case Zemb::CaptureMode_Fast: return "Fast";
        case Zemb::CaptureMode_Ultra: return "Ultra";
        case Zemb::CaptureMode_Robust: return "Robust";
        case Zemb::CaptureMode_AntiInterReflection: return "AntiInterReflection";
        default: return "Normal";
    }
}

Picture PatternSet::picture(int k) const {
    if (lit_and_dark_ && k < 2) return {k == 0 ? PictureKind::Lit : PictureKind::Dark, 0};
    if (k >= first_phase()) return {PictureKind::Phase, k - first_phase()};
    const int code = k - first_code();
    // With 9 bits, codes 0 and 1 are bit 8 and its inverse, codes 16 and 17 bit 0 and its inverse.
    if (threshold_ == CodeThreshold::Inverse)
        return {code % 2 ? PictureKind::GrayInverse : PictureKind::Gray, gray_bits_ - 1 - code / 2};
    return {xor_code_ ? PictureKind::GrayXor : PictureKind::Gray, gray_bits_ - 1 - code};
}

double pattern_intensity(const PatternSet& set, int k, double column) {
    const Picture p = set.picture(k);
    switch (p.kind) {
        case PictureKind::Lit: return 1;
        case PictureKind::Dark: return 0;
        case PictureKind::Phase: break;
        default: return code_bit(p, gray_code_at(column, 1.0 / set.code_step()));
    }
    double sine, cosine, shift_sine, shift_cosine;
    sincos_turns(column * (1.0 / set.period()), sine, cosine);
    // Step 1 of 4 shifts by 0.25 turns, so with period 10 the peak moves from column 0 to 2.5.
    sincos_turns(double(p.index) / set.phase_steps(), shift_sine, shift_cosine);
    return fringe_value(cosine, sine, shift_cosine, shift_sine);
}

}  // namespace zemb
