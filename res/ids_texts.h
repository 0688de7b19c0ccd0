// Ids of the RT_RTF texts, the icon and the bitmaps.
#pragma once
