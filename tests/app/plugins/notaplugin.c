/* A shared library that is not a Qt plug-in. */
int filehub_not_a_plugin(void)
{
    return 42;
}
