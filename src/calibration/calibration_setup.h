#pragma once
// Dialog 133 "Energy Calibration Setup": the first 12 rows of the calibration line table and the
// fitted calibration of the current detector, the shared line names and the settings of the
// least-squares calibration.

#include "core/session.h"
#include "platform/frontend.h"

namespace varesko {

inline constexpr int kQuickEcalibDialog = 133;

// Control numbers of dialog 133. Row r (1..12) of the table is the r-th entry of each array.
namespace quick_ecalib {
inline constexpr int kRowName[13] = {0,    1278, 1279, 1275, 1276, 1277, 1263,
                                     1264, 1265, 1266, 1267, 1268, 1269};
inline constexpr int kRowValue[13] = {0,    1187, 1189, 1203, 1191, 1193, 1195,
                                      1197, 1199, 1201, 1206, 1259, 1260};
inline constexpr int kRowChannel[13] = {0,    1188, 1190, 1204, 1192, 1194, 1196,
                                        1198, 1200, 1202, 1207, 1261, 1262};
inline constexpr int kRowWidth[13] = {0,    1338, 1339, 1340, 1341, 1342, 1343,
                                      1344, 1345, 1346, 1347, 1348, 1349};
inline constexpr int kRowUse[13] = {0,    1211, 1212, 1213, 1214, 1215, 1216,
                                    1217, 1218, 1219, 1220, 1257, 1258};
inline constexpr int kDescription = 1273;
inline constexpr int kDetectorLabel = 1335;
inline constexpr int kCoefficient[4] = {1208, 1209, 1210, 1227};  // c0..c3
inline constexpr int kOrderEdit = 1223;
inline constexpr int kOrderScroll = 1224;
inline constexpr int kTwoThetaEdit = 1225;
inline constexpr int kTwoThetaScroll = 1226;
inline constexpr int kIncrementEdit = 1221;
inline constexpr int kIncrementScroll = 1222;
inline constexpr int kPointsEdit = 1270;
inline constexpr int kPointsScroll = 1271;
inline constexpr int kHotKey = 1228;
inline constexpr int kOptimise = 1272;
inline constexpr int kPlotGof = 1274;
inline constexpr int kFitAll = 1350;
inline constexpr int kApplyToAll = 1359;
}  // namespace quick_ecalib

// Creates dialog 133, fills it for the current detector and shows it modally.
void ecalib_setup(Session& s);

// Change callback of the edits 1221, 1223, 1225, 1270 and the scroll bars 1222, 1224, 1226,
// 1271: a typed number moves the paired scroll bar, a moved scroll bar writes its edit.
void ecalib_setup_sync(Session& s, Dialog& dialog, int control);

// OK: stores the dialog into the records and ends it with 100. A field that does not read as
// a number keeps its stored value.
void ecalib_setup_ok(Session& s, Dialog& dialog, int control);

}  // namespace varesko
