// The pixel density a suite runs at: the one file compiled for each suite, so
// that the tests themselves compile once for all densities.
namespace uitest {

// extern: a const at namespace scope would be this file's own.
extern const char* const scaleFactor;

#ifdef UITEST_SCALE_FACTOR
const char* const scaleFactor = UITEST_SCALE_FACTOR;
#else
const char* const scaleFactor = nullptr;
#endif

}  // namespace uitest
