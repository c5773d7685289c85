#include "footcontrol/FootFunction.h"

const std::array<FootFunctionInfo, numFootFunctions>& footFunctions()
{
    static const std::array<FootFunctionInfo, numFootFunctions> table{{
        {FootFunction::rec, "REC", "REC", nullptr},
        {FootFunction::stop, "STOP", "STOP", nullptr},
        {FootFunction::undo, "UNDO", "UNDO", nullptr},
        {FootFunction::clear, "CLEAR", "CLEAR", nullptr},
        {FootFunction::autotune, "atOn", "AUTOTUNE", "atOn"},
        {FootFunction::vocoder, "vcOn", "VOCODER", "vcOn"},
        {FootFunction::octaver, "octOn", "OCTAVER", "octOn"},
        {FootFunction::filterz, "fzOn", "FILTERZ", "fzOn"},
        {FootFunction::delay, "dlOn", "DELAY", "dlOn"},
        {FootFunction::scratch, "scOn", "SCRATCH", "scOn"},
    }};
    return table;
}

const FootFunctionInfo& infoFor(FootFunction f)
{
    return footFunctions()[(std::size_t)f];
}

bool isTransport(FootFunction f)
{
    return infoFor(f).parameterID == nullptr;
}
