#pragma once
// K X-ray emission lines of the elements 1..100 and the element slots of the Fluorescence menu.

#include <array>
#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

// One row of the line table: symbol (two characters, one-letter symbols with a leading blank)
// and the K-alpha1, K-alpha2, K-beta1 and K-beta2 emission energies in keV (3 decimals);
// 0 where the table has no line (all four for H..Ne, K-beta2 up to Co).
struct FluorescenceLines {
  const char* symbol;
  float kalpha1;
  float kalpha2;
  float kbeta1;
  float kbeta2;
};

// Indexed by atomic number; element 0 is unused. Energies are the X-ray transition energies of
// Deslattes et al. (Rev. Mod. Phys. 75, 35, 2003) rounded to 1 eV; K-beta2 is K-N2,3, or K-M4,5
// for Ni, Cu and Zn, which have no N-shell line. The rows of Fe, Cu, Mo, W, Pb and Fm keep the
// older values this program has always shown (a few eV lower; Fm from an extrapolation).
inline constexpr OneBased<FluorescenceLines, kElements> kFluorescenceLines{{
    {"", 0.000f, 0.000f, 0.000f, 0.000f},  // 0, unused
    {" H", 0.000f, 0.000f, 0.000f, 0.000f},  // 1
    {"He", 0.000f, 0.000f, 0.000f, 0.000f},  // 2
    {"Li", 0.000f, 0.000f, 0.000f, 0.000f},  // 3
    {"Be", 0.000f, 0.000f, 0.000f, 0.000f},  // 4
    {" B", 0.000f, 0.000f, 0.000f, 0.000f},  // 5
    {" C", 0.000f, 0.000f, 0.000f, 0.000f},  // 6
    {" N", 0.000f, 0.000f, 0.000f, 0.000f},  // 7
    {" O", 0.000f, 0.000f, 0.000f, 0.000f},  // 8
    {" F", 0.000f, 0.000f, 0.000f, 0.000f},  // 9
    {"Ne", 0.000f, 0.000f, 0.000f, 0.000f},  // 10
    {"Na", 1.041f, 1.041f, 0.000f, 0.000f},  // 11
    {"Mg", 1.254f, 1.254f, 0.000f, 0.000f},  // 12
    {"Al", 1.487f, 1.486f, 1.554f, 0.000f},  // 13
    {"Si", 1.740f, 1.739f, 1.836f, 0.000f},  // 14
    {" P", 2.010f, 2.009f, 2.136f, 0.000f},  // 15
    {" S", 2.308f, 2.307f, 2.464f, 0.000f},  // 16
    {"Cl", 2.622f, 2.621f, 2.816f, 0.000f},  // 17
    {"Ar", 2.957f, 2.955f, 3.190f, 0.000f},  // 18
    {" K", 3.314f, 3.311f, 3.590f, 0.000f},  // 19
    {"Ca", 3.692f, 3.688f, 4.013f, 0.000f},  // 20
    {"Sc", 4.091f, 4.086f, 4.460f, 0.000f},  // 21
    {"Ti", 4.511f, 4.505f, 4.932f, 0.000f},  // 22
    {" V", 4.952f, 4.945f, 5.427f, 0.000f},  // 23
    {"Cr", 5.415f, 5.405f, 5.947f, 0.000f},  // 24
    {"Mn", 5.899f, 5.888f, 6.490f, 0.000f},  // 25
    {"Fe", 6.403f, 6.390f, 7.057f, 0.000f},  // 26
    {"Co", 6.930f, 6.915f, 7.649f, 0.000f},  // 27
    {"Ni", 7.478f, 7.461f, 8.265f, 8.329f},  // 28
    {"Cu", 8.046f, 8.027f, 8.904f, 8.976f},  // 29
    {"Zn", 8.639f, 8.616f, 9.572f, 9.650f},  // 30
    {"Ga", 9.252f, 9.225f, 10.264f, 10.366f},  // 31
    {"Ge", 9.886f, 9.855f, 10.982f, 11.101f},  // 32
    {"As", 10.544f, 10.508f, 11.726f, 11.864f},  // 33
    {"Se", 11.222f, 11.182f, 12.496f, 12.652f},  // 34
    {"Br", 11.924f, 11.878f, 13.292f, 13.469f},  // 35
    {"Kr", 12.651f, 12.598f, 14.111f, 14.312f},  // 36
    {"Rb", 13.395f, 13.336f, 14.961f, 15.186f},  // 37
    {"Sr", 14.165f, 14.098f, 15.835f, 16.085f},  // 38
    {" Y", 14.958f, 14.883f, 16.738f, 17.013f},  // 39
    {"Zr", 15.775f, 15.691f, 17.667f, 17.969f},  // 40
    {"Nb", 16.615f, 16.521f, 18.623f, 18.952f},  // 41
    {"Mo", 17.476f, 17.373f, 19.607f, 19.964f},  // 42
    {"Tc", 18.367f, 18.251f, 20.619f, 21.005f},  // 43
    {"Ru", 19.279f, 19.150f, 21.657f, 22.074f},  // 44
    {"Rh", 20.216f, 20.074f, 22.724f, 23.172f},  // 45
    {"Pd", 21.177f, 21.020f, 23.819f, 24.299f},  // 46
    {"Ag", 22.163f, 21.990f, 24.943f, 25.458f},  // 47
    {"Cd", 23.174f, 22.984f, 26.095f, 26.644f},  // 48
    {"In", 24.210f, 24.002f, 27.276f, 27.863f},  // 49
    {"Sn", 25.271f, 25.044f, 28.486f, 29.111f},  // 50
    {"Sb", 26.359f, 26.111f, 29.726f, 30.393f},  // 51
    {"Te", 27.472f, 27.202f, 30.995f, 31.704f},  // 52
    {" I", 28.612f, 28.317f, 32.295f, 33.047f},  // 53
    {"Xe", 29.782f, 29.461f, 33.624f, 34.419f},  // 54
    {"Cs", 30.973f, 30.625f, 34.987f, 35.823f},  // 55
    {"Ba", 32.194f, 31.817f, 36.378f, 37.261f},  // 56
    {"La", 33.442f, 33.034f, 37.801f, 38.733f},  // 57
    {"Ce", 34.720f, 34.279f, 39.258f, 40.236f},  // 58
    {"Pr", 36.026f, 35.550f, 40.748f, 41.773f},  // 59
    {"Nd", 37.361f, 36.847f, 42.272f, 43.344f},  // 60
    {"Pm", 38.725f, 38.171f, 43.827f, 44.942f},  // 61
    {"Sm", 40.118f, 39.522f, 45.414f, 46.587f},  // 62
    {"Eu", 41.542f, 40.902f, 47.038f, 48.262f},  // 63
    {"Gd", 42.996f, 42.309f, 48.695f, 49.968f},  // 64
    {"Tb", 44.482f, 43.744f, 50.384f, 51.711f},  // 65
    {"Dy", 45.998f, 45.208f, 52.113f, 53.496f},  // 66
    {"Ho", 47.547f, 46.700f, 53.877f, 55.311f},  // 67
    {"Er", 49.128f, 48.221f, 55.674f, 57.166f},  // 68
    {"Tm", 50.742f, 49.773f, 57.505f, 59.053f},  // 69
    {"Yb", 52.389f, 51.354f, 59.383f, 60.989f},  // 70
    {"Lu", 54.070f, 52.965f, 61.290f, 62.955f},  // 71
    {"Hf", 55.790f, 54.611f, 63.243f, 64.970f},  // 72
    {"Ta", 57.535f, 56.280f, 65.222f, 67.012f},  // 73
    {" W", 59.308f, 57.973f, 67.233f, 69.090f},  // 74
    {"Re", 61.141f, 59.718f, 69.309f, 71.232f},  // 75
    {"Os", 63.000f, 61.486f, 71.414f, 73.403f},  // 76
    {"Ir", 64.896f, 63.287f, 73.560f, 75.617f},  // 77
    {"Pt", 66.831f, 65.122f, 75.749f, 77.876f},  // 78
    {"Au", 68.806f, 66.991f, 77.982f, 80.180f},  // 79
    {"Hg", 70.818f, 68.894f, 80.255f, 82.525f},  // 80
    {"Tl", 72.873f, 70.832f, 82.574f, 84.921f},  // 81
    {"Pb", 74.956f, 72.794f, 84.922f, 87.343f},  // 82
    {"Bi", 77.107f, 74.815f, 87.349f, 89.847f},  // 83
    {"Po", 79.290f, 76.863f, 89.807f, 92.385f},  // 84
    {"At", 81.517f, 78.948f, 92.315f, 94.973f},  // 85
    {"Rn", 83.787f, 81.069f, 94.868f, 97.607f},  // 86
    {"Fr", 86.105f, 83.231f, 97.474f, 100.296f},  // 87
    {"Ra", 88.471f, 85.431f, 100.130f, 103.036f},  // 88
    {"Ac", 90.886f, 87.675f, 102.841f, 105.832f},  // 89
    {"Th", 93.350f, 89.957f, 105.604f, 108.683f},  // 90
    {"Pa", 95.863f, 92.282f, 108.422f, 111.592f},  // 91
    {" U", 98.434f, 94.654f, 111.298f, 114.559f},  // 92
    {"Np", 101.059f, 97.069f, 114.234f, 117.584f},  // 93
    {"Pu", 103.734f, 99.525f, 117.228f, 120.668f},  // 94
    {"Am", 106.472f, 102.030f, 120.284f, 123.817f},  // 95
    {"Cm", 109.271f, 104.590f, 123.403f, 127.034f},  // 96
    {"Bk", 112.121f, 107.185f, 126.580f, 130.307f},  // 97
    {"Cf", 115.032f, 109.831f, 129.823f, 133.647f},  // 98
    {"Es", 118.012f, 112.531f, 133.137f, 137.060f},  // 99
    {"Fm", 120.596f, 114.926f, 136.075f, 140.122f},  // 100
}};

// Atomic numbers of element slots 1..6 when the program starts: Pb, W, Re, Pt, Au, La.
inline constexpr std::array<int, 6> kStartElementSlots{82, 74, 75, 78, 79, 57};

struct FluorescenceTable {
  int elem_current_slot = 1;  // slot (1..10) whose element "Plot Lines" draws
  int elem_slot_count = 6;    // slots filled; "Add element" fills slot elem_slot_count + 1
  // Atomic number of the element in slot 1..10; 0 in a slot never filled.
  OneBased<int, kElementSlots> elem_slot_numbers = [] {
    OneBased<int, kElementSlots> slots{};
    for (std::size_t k = 0; k < kStartElementSlots.size(); ++k)
      slots[k + 1] = kStartElementSlots[k];
    return slots;
  }();
  // Symbols by atomic number 1..100, two characters (" H", "He", ..., "Fm").
  OneBased<std::string, kElements> elem_symbols = [] {
    OneBased<std::string, kElements> symbols;
    for (std::size_t z = 1; z <= kElements; ++z) symbols[z] = kFluorescenceLines[z].symbol;
    return symbols;
  }();
  // Emission energies by atomic number 1..100, keV.
  OneBased<float, kElements> elem_kalpha1 = column(&FluorescenceLines::kalpha1);
  OneBased<float, kElements> elem_kalpha2 = column(&FluorescenceLines::kalpha2);
  OneBased<float, kElements> elem_kbeta1 = column(&FluorescenceLines::kbeta1);
  OneBased<float, kElements> elem_kbeta2 = column(&FluorescenceLines::kbeta2);

 private:
  static constexpr OneBased<float, kElements> column(float FluorescenceLines::*line) {
    OneBased<float, kElements> energies{};
    for (std::size_t z = 1; z <= kElements; ++z) energies[z] = kFluorescenceLines[z].*line;
    return energies;
  }
};

}  // namespace varesko
