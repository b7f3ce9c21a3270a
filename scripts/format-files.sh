# Sourced by the format scripts: FormatFiles lists the project's C++ sources, NUL-separated.
FormatFiles()
{
    find engine views ui update app cli tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) \
        -print0 | sort -z
}
