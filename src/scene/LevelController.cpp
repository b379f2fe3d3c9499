#include "scene/LevelController.h"

std::string FileStem(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    const std::size_t separator = path.find_last_of("\\/", dot);
    const std::size_t begin = separator == std::string::npos ? 0 : separator + 1;
    return path.substr(begin, dot - begin);
}
