#pragma once
// The record that a file in the trash has beside it ("info/NAME.trashinfo"): the path it came
// from and the time it was trashed, in the text that file managers read back.

#include <ctime>
#include <string>

// The path (UTF-8 bytes) as a record holds it: every byte other than a letter, a digit, "-", ".",
// "_", "~" and "/" as "%" and two upper-case hexadecimal digits, as in a URL.
std::string PercentEncodePath(const std::string& path);

// The whole record of a file trashed at `when`: its path (absolute for the home trash, relative to
// the volume's top folder for a volume's own), and the deletion date in local time,
// YYYY-MM-DDThh:mm:ss.
std::string TrashInfoText(const std::string& path, std::time_t when);
