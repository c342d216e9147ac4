<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Vistrel</name>
    <message numerus="yes">
        <source>Going back in %n second(s)</source>
        <translation>
            <numerusform>Going back in %n second</numerusform>
            <numerusform>Going back in %n seconds</numerusform>
        </translation>
    </message>
</context>
</TS>
