// Not built: a function-static instance, which the static check must refuse.
struct Catalogue {
    int models = 2;
};

Catalogue &catalogue()
{
    static Catalogue instance;
    return instance;
}

// A constant table is fine.
int modelCount()
{
    static const int count = 2;
    return count;
}
