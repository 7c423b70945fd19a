// The oversampler is header-only; this instantiates the one specialisation the
// plug-in uses so that it is compiled (and warned about) once with this
// library's flags.

#include "Oversampling.h"

template class HalfBandUpsampler<8>;
template class HalfBandUpsampler<4>;
template class HalfBandUpsampler<3>;
template class HalfBandDownsampler<3>;
template class HalfBandDownsampler<4>;
template class HalfBandDownsampler<8>;
template class Oversampling<float>;
