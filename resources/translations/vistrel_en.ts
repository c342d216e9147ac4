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
    <message numerus="yes">
        <source>It adds %n event rule(s) that start programs when displays change: look them over under When Displays Change on the Arrangement page.</source>
        <translation>
            <numerusform>It adds %n event rule that starts programs when displays change: look it over under When Displays Change on the Arrangement page.</numerusform>
            <numerusform>It adds %n event rules that start programs when displays change: look them over under When Displays Change on the Arrangement page.</numerusform>
        </translation>
    </message>
</context>
</TS>
