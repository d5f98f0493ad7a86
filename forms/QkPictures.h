#pragma once

// The wizard's pictures, drawn here rather than read from resources: the
// three logo panels (112 x 94) and the two status pictures (32 x 32), a red
// cross for a failed check and a green check mark for a good one.

#include <QPixmap>

namespace qk {

QPixmap LogoPicture(int index);
QPixmap RedCrossPicture();
QPixmap CheckMarkPicture();

} // namespace qk
