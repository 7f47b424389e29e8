static std::string makeFailedAssertionMessage (const char* expression, const char* file, int line)
{
    return std::string ("Failed assertion '") + expression + "' in " + file + ":" + std::to_string (line);
}

failed_assertion::failed_assertion (const char* expression, const char* file, int line)
    : std::logic_error (makeFailedAssertionMessage (expression, file, line))
{
}
